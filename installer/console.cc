// The installer's progress lines and system error reports.
#include "console.h"

#include "messages.h"

namespace tolvinst {

void progress(const tolvane::Message& format, std::initializer_list<tolvane::MessageArg> args) {
  standard_output().print(format, args);
  standard_output().flush();
}

void report_system_error(std::string_view name, int error_number) {
  report(msg::system_error,
         {tolvane::MessageArg::name(name), platform::error_text(error_number)});
}

}  // namespace tolvinst
