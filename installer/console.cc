// The installer's progress lines and system error reports.
#include "console.h"

#include "messages.h"

namespace tolvinst {

void progress(const char* format, std::initializer_list<std::string_view> args) {
  standard_output().print(format, args);
  standard_output().flush();
}

void report_system_error(std::string_view name, int error_number) {
  report(msg::system_error, {name, platform::error_text(error_number)});
}

}  // namespace tolvinst
