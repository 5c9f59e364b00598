// The installer's messages on standard output and standard error. Both are
// DOS text streams: every line feed goes out as carriage return and line
// feed, on every platform.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tolvinst {

/// A buffered message stream that sends each line feed as CR LF.
class ConsoleWriter {
 public:
  ConsoleWriter() = default;
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  /// Writes to an open file from now on.
  void attach(platform::FileHandle file);
  /// Appends to a string from now on (for tests).
  void attach_string(std::string* target);

  /// Writes a message, each "%s" of `format` replaced by the next argument.
  void print(const char* format, std::initializer_list<std::string_view> args = {});

  /// Sends the buffered text on. A failed write is not reported: the
  /// messages are the only thing lost, and the run's result stands.
  void flush();

 private:
  void write_text(std::string_view text);

  platform::FileHandle file_ = platform::kNoFile;
  std::string* string_ = nullptr;
  size_t used_ = 0;
  char buffer_[4096];
};

ConsoleWriter& standard_output();
ConsoleWriter& standard_error();

/// Writes a message to standard output and flushes it, for the progress
/// texts that wait on the same line for what comes next.
void progress(const char* format, std::initializer_list<std::string_view> args = {});

/// Writes a message to standard error and flushes it at once, standard
/// output first, so that the two reach a console in the order written.
void report(const char* format, std::initializer_list<std::string_view> args = {});

/// Reports a failed operation on a named file: the name, a colon and a blank,
/// the system's text for the error, and a line end.
void report_system_error(std::string_view name, int error_number);

/// Flushes both standard streams and ends the program with the status.
[[noreturn]] void exit_program(int status);

}  // namespace tolvinst
