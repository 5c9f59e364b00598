// The installer's messages on standard output and standard error: the shared
// DOS text streams (every line feed goes out as CR LF), and the two ways the
// installer writes to them. A failed write of a message is not reported: the
// messages are the only thing lost, and the run's result stands.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/file_system.h"
#include "standard_streams.h"

namespace tolvinst {

namespace platform = tolvane::platform;
using tolvane::exit_program;
using tolvane::report;
using tolvane::standard_error;
using tolvane::standard_output;
using tolvane::TextWriter;

/// Writes a message to standard output and flushes it, for the progress
/// texts that wait on the same line for what comes next.
void progress(const tolvane::Message& format,
              std::initializer_list<tolvane::MessageArg> args = {});

/// Reports a failed operation on a named file: the name, a colon and a blank,
/// the system's text for the error, and a line end.
void report_system_error(std::string_view name, int error_number);

}  // namespace tolvinst
