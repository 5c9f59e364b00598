// The definition file: one rule per line, "D source D replacement D comment",
// where D is whatever byte the line begins with. Lines beginning with a
// blank, a tab, a line end or "#" are skipped.
#pragma once

#include <string_view>

#include "conversion_rule.h"
#include "message.h"
#include "text_stream.h"

namespace tolvane {

enum class LoadStatus {
  ok,
  no_memory_first_rule,  // the heap failed for the first rule of the list
  no_memory_later_rule,  // the heap failed for a later rule
  unreadable,            // the file could not be opened or read
};

/// How a load ended: for `unreadable`, the errno of the failure too.
struct LoadOutcome {
  LoadStatus status = LoadStatus::ok;
  int error_number = 0;
};

/// Receives each faulty line of a definition file: its number (from 1), its
/// bytes as read (the line feed included, a NUL and what follows it left out)
/// and the message that names the fault (one of msg::syntax_error ...).
class DefinitionReportSink {
 public:
  virtual void fault(unsigned long line_number, std::string_view text, const Message& message) = 0;

 protected:
  ~DefinitionReportSink() = default;
};

/// Reads rule lines from `in` (a DOS text stream, in pieces of at most 1023
/// bytes, each piece one line) and appends the accepted rules to `rules`.
/// Faulty lines go to `reports` and are skipped; with `echo` each accepted
/// rule is shown on `out`, which is flushed after every rule and before
/// every report.
LoadStatus parse_definitions(TextReader& in, DefinitionReportSink& reports, bool echo,
                             TextWriter& out, RuleList* rules);

/// Reads rule lines from `in` (a DOS text stream, in pieces of at most 1023
/// bytes, each piece one line) and appends the accepted rules to `rules`.
/// Faulty lines are reported on `err` under `path` and skipped; with `echo`
/// each accepted rule is shown on `out`, which is flushed after every rule.
LoadStatus parse_definitions(TextReader& in, const char* path, bool echo, TextWriter& out,
                             TextWriter& err, RuleList* rules);

/// Loads the definition file at `path` into `rules`. Unless `to_stdout`, the
/// progress lines and each accepted rule are shown on `out`; faulty lines are
/// reported on `err`, flushed line by line in the order they happen. Any
/// outcome but `ok` ends the run: the caller reports it (the progress line
/// that names the file is out already).
LoadOutcome load_definitions(const char* path, bool to_stdout, TextWriter& out, TextWriter& err,
                             RuleList* rules);

/// Releases every rule of the list (the program itself keeps them to the end).
void free_rules(RuleList* rules);

}  // namespace tolvane
