// The program's standard output and standard error, as DOS text streams, for
// each program's top level: the library code of both programs writes to the
// streams it is handed.
#pragma once

#include <initializer_list>
#include <string_view>

#include "text_writer.h"

namespace tolvane {

/// The process's standard output and standard error, made on first use, with
/// the system's character sets (system_charsets()) for their messages.
TextWriter& standard_output();
TextWriter& standard_error();

/// Writes a message to standard error and flushes it at once, standard
/// output first, so that the two reach a console in the order written.
void report(const char* format, std::initializer_list<std::string_view> args = {});
void report(const Message& message, std::initializer_list<MessageArg> args = {});

/// Flushes both standard streams and ends the program with the status.
[[noreturn]] void exit_program(int status);

}  // namespace tolvane
