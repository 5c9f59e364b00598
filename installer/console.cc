// DOS text output for the installer's messages.
#include "console.h"

#include <cstdlib>
#include <cstring>

#include "messages.h"

namespace tolvinst {

void ConsoleWriter::attach(platform::FileHandle file) {
  flush();
  file_ = file;
  string_ = nullptr;
}

void ConsoleWriter::attach_string(std::string* target) {
  flush();
  file_ = platform::kNoFile;
  string_ = target;
}

void ConsoleWriter::write_text(std::string_view text) {
  for (char c : text) {
    // Room for a CR LF pair.
    if (used_ + 2 > sizeof buffer_) flush();
    if (c == '\n') buffer_[used_++] = '\r';
    buffer_[used_++] = c;
  }
}

void ConsoleWriter::print(const char* format, std::initializer_list<std::string_view> args) {
  const std::string_view* arg = args.begin();
  const char* p = format;
  for (;;) {
    const char* mark = std::strstr(p, "%s");
    if (mark == nullptr || arg == args.end()) break;
    write_text(std::string_view(p, static_cast<size_t>(mark - p)));
    write_text(*arg++);
    p = mark + 2;
  }
  write_text(p);
}

void ConsoleWriter::flush() {
  if (used_ == 0) return;
  if (string_ != nullptr) {
    string_->append(buffer_, used_);
  } else if (file_ != platform::kNoFile) {
    platform::write_bytes(file_, buffer_, used_);
  }
  used_ = 0;
}

ConsoleWriter& standard_output() {
  static ConsoleWriter* writer = [] {
    auto* w = new ConsoleWriter;
    w->attach(platform::standard_output());
    return w;
  }();
  return *writer;
}

ConsoleWriter& standard_error() {
  static ConsoleWriter* writer = [] {
    auto* w = new ConsoleWriter;
    w->attach(platform::standard_error());
    return w;
  }();
  return *writer;
}

void progress(const char* format, std::initializer_list<std::string_view> args) {
  standard_output().print(format, args);
  standard_output().flush();
}

void report(const char* format, std::initializer_list<std::string_view> args) {
  standard_output().flush();
  standard_error().print(format, args);
  standard_error().flush();
}

void report_system_error(std::string_view name, int error_number) {
  report(msg::system_error, {name, platform::error_text(error_number)});
}

void exit_program(int status) {
  standard_output().flush();
  standard_error().flush();
  std::exit(status);
}

}  // namespace tolvinst
