/*
 * Turns definition-file text into a linked list of replacement rules, and frees such a list.
 * load_definitions opens the file and runs parse_definitions on a reader, which cuts each piece at
 * its first three delimiters, checks the two fields between them and appends a rule to the
 * caller's list. A faulty line goes to a report sink and parsing goes on, while a failed
 * allocation ends it. Rules accepted before a failure stay in the list, for the caller to release
 * with free_rules.
 */
#include "definition_loader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "messages.h"
#include "sjis.h"

namespace tolvane {

namespace {

// An empty line is caught here by its own line end, which the reader leaves in the piece.
bool starts_skipped_line(uint8_t b) {
  return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '#';
}

std::string_view as_text(const uint8_t* p, size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

// The program's reports: "file(line): text <message>" on standard error.
class PrintedReports final : public DefinitionReportSink {
 public:
  PrintedReports(const char* path, TextWriter& err) : path_(path), err_(err) {}
  void fault(unsigned long line_number, std::string_view text, const Message& message) override {
    err_.print(msg::definition_report, {MessageArg::name(path_), std::to_string(line_number),
                                        MessageArg::shift_jis(text), message});
    err_.flush();
  }

 private:
  const char* path_;
  TextWriter& err_;
};

}  // namespace

LoadStatus parse_definitions(TextReader& in, const char* path, bool echo, TextWriter& out,
                             TextWriter& err, RuleList* rules) {
  PrintedReports reports(path, err);
  return parse_definitions(in, reports, echo, out, rules);
}

LoadStatus parse_definitions(TextReader& in, DefinitionReportSink& reports, bool echo,
                             TextWriter& out, RuleList* rules) {
  // Counts pieces, so a line longer than one piece shifts the numbers of the lines after it.
  unsigned long line_number = 0;
  uint8_t* piece;
  size_t piece_size;
  while (in.next_piece(&piece, &piece_size)) {
    ++line_number;
    // A line is a C string here: a NUL byte ends it, as it always has.
    const uint8_t* line = piece;
    auto* nul = static_cast<const uint8_t*>(std::memchr(piece, 0, piece_size));
    size_t size = nul != nullptr ? static_cast<size_t>(nul - piece) : piece_size;
    // A piece that begins with a NUL has size 0 and is not skipped: it falls through to the syntax
    // error.
    if (size > 0 && starts_skipped_line(line[0])) continue;

    auto fault = [&](const Message& message) {
      // Rules echoed so far go out first, so that they do not turn up behind the report when both
      // streams share a terminal.
      out.flush();
      reports.fault(line_number, as_text(line, size), message);
    };
    // The delimiter is searched byte by byte: one from 0x40 up is also found
    // inside a double-byte character, as the format has always behaved.
    const uint8_t* end = line + size;
    const uint8_t delimiter = size > 0 ? line[0] : 0;
    const uint8_t* second =
        size > 1 ? static_cast<const uint8_t*>(std::memchr(line + 1, delimiter, size - 1))
                 : nullptr;
    if (second == nullptr) {
      fault(msg::syntax_error);
      continue;
    }
    // When the second delimiter is the last byte, the length is 0 and memchr finds nothing.
    const uint8_t* third = static_cast<const uint8_t*>(
        std::memchr(second + 1, delimiter, static_cast<size_t>(end - second - 1)));
    if (third == nullptr) {
      fault(msg::syntax_error);
      continue;
    }
    // With a two-byte source and "A" between slashes, the delimiters stand at 0, 3 and 5, so the
    // sizes are 3 - 1 = 2 and 5 - 4 = 1. Whatever follows the third delimiter is ignored.
    const uint8_t* source = line + 1;
    size_t source_size = static_cast<size_t>(second - source);
    const uint8_t* replacement = second + 1;
    size_t replacement_size = static_cast<size_t>(third - replacement);
    if (source_size > 2) {
      fault(msg::source_too_long);
      continue;
    }
    // Has to precede the lead byte test, which would otherwise look at the second delimiter
    // instead of a source byte.
    if (source_size == 0) {
      fault(msg::source_empty);
      continue;
    }
    if (!sjis::is_lead_byte(source[0])) {
      fault(msg::source_not_double_byte);
      continue;
    }
    if (replacement_size > kMaxReplacement) {
      fault(msg::replacement_too_long);
      continue;
    }

    // The zeroed block supplies the NUL behind both fields, since the copies below bring none.
    // free_rules hands the block back to std::free.
    auto* rule = static_cast<ConversionRule*>(std::calloc(1, sizeof(ConversionRule)));
    if (rule == nullptr) {
      return rules->head == nullptr ? LoadStatus::no_memory_first_rule
                                    : LoadStatus::no_memory_later_rule;
    }
    std::memcpy(rule->source, source, source_size);
    std::memcpy(rule->replacement, replacement, replacement_size);
    rule->replacement_length = static_cast<uint8_t>(replacement_size);
    rule->next = nullptr;
    if (rules->tail == nullptr) {
      rules->head = rule;
    } else {
      rules->tail->next = rule;
    }
    rules->tail = rule;

    if (echo) {
      MessageArg shown_replacement =
          replacement_size == 0 ? MessageArg(msg::rule_echo_deleted)
                                : MessageArg::shift_jis(as_text(replacement, replacement_size));
      out.print(msg::rule_echo,
                {MessageArg::shift_jis(as_text(source, source_size)), shown_replacement});
    }
    out.flush();
  }
  return LoadStatus::ok;
}

LoadOutcome load_definitions(const char* path, bool to_stdout, TextWriter& out, TextWriter& err,
                             RuleList* rules) {
  LoadOutcome outcome;
  if (!to_stdout) {
    out.print(msg::definition_start, {MessageArg::name(path)});
    out.flush();
  }
  platform::FileHandle file = platform::open_for_reading(path);
  if (file == platform::kNoFile) {
    outcome.status = LoadStatus::unreadable;
    outcome.error_number = errno;
    return outcome;
  }
  // Too large for the stack; made once a run.
  auto reader = std::make_unique<TextReader>();
  reader->attach(file);
  outcome.status = parse_definitions(*reader, path, !to_stdout, out, err, rules);
  // The parse loop ends alike at the end of the text and at a failed read, so only the reader can
  // tell whether the whole file was seen.
  if (outcome.status == LoadStatus::ok && reader->failed()) {
    outcome.status = LoadStatus::unreadable;
    outcome.error_number = reader->error();
  }
  platform::close_file(file);
  if (outcome.status == LoadStatus::ok && !to_stdout) {
    out.print(msg::definition_end, {MessageArg::name(path)});
    out.flush();
  }
  return outcome;
}

// Each link is read before its rule is freed, and the list is left empty, so a second call does
// nothing.
void free_rules(RuleList* rules) {
  for (ConversionRule* r = rules->head; r != nullptr;) {
    ConversionRule* next = r->next;
    std::free(r);
    r = next;
  }
  *rules = RuleList{};
}

}  // namespace tolvane
