// The programs' standard output and standard error.
#include "standard_streams.h"

#include <cstdlib>

namespace tolvane {

namespace {

// The standard writers live to the end of the program, never destroyed, so
// that exit_program() can flush them from anywhere.
TextWriter* writer_for(platform::FileHandle file, Charset messages) {
  auto* writer = new TextWriter;
  writer->attach(file);
  writer->set_charsets(messages, system_charsets().names);
  return writer;
}

}  // namespace

TextWriter& standard_output() {
  static TextWriter* writer =
      writer_for(platform::standard_output(), system_charsets().standard_output);
  return *writer;
}

TextWriter& standard_error() {
  static TextWriter* writer =
      writer_for(platform::standard_error(), system_charsets().standard_error);
  return *writer;
}

void report(const char* format, std::initializer_list<std::string_view> args) {
  standard_output().flush();
  standard_error().print(format, args);
  standard_error().flush();
}

void report(const Message& message, std::initializer_list<MessageArg> args) {
  standard_output().flush();
  standard_error().print(message, args);
  standard_error().flush();
}

void exit_program(int status) {
  standard_output().flush();
  standard_error().flush();
  std::exit(status);
}

}  // namespace tolvane
