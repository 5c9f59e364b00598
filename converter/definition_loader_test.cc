/*
 * Feeds definition text from memory through parse_definitions and checks the three things it
 * produces: the rule list, the echo and the fault reports. The load helper attaches a reader to
 * the text and two writers to strings, then returns everything in one Loaded object that frees its
 * rules. Expected reports are built by report, under the same file name that load passes in. The
 * cases cover accepted rules, skipped and faulty lines, size limits, long lines, NUL and Ctrl-Z.
 */
#include "definition_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages.h"
#include "sjis_chars.h"

namespace tolvane {
namespace {

using namespace sjis;

// Readable forms of the loader's texts, as the converter writes them.
const std::string kEchoOpen = "(\x81\x75";                 // (「
const std::string kEchoArrow = "\x81\x76\x81\xa8\x81\x75";  // 」→「
const std::string kEchoClose = "\x81\x76)";                // 」)
const std::string kDeleted = "[\x8d\xed\x8f\x9c]";         // [削除]
const std::string kSyntax = msg::syntax_error.shift_jis;
const std::string kTooLong = msg::source_too_long.shift_jis;
const std::string kEmpty = msg::source_empty.shift_jis;
const std::string kNotWide = msg::source_not_double_byte.shift_jis;
const std::string kReplacementTooLong = msg::replacement_too_long.shift_jis;

// Owns the rules through its destructor. It is handed around by unique_ptr, because a copy would
// free the same list twice.
struct Loaded {
  RuleList rules;
  std::string out, err;
  LoadStatus status;
  unsigned long count = 0;  // rules in the list
  ~Loaded() { free_rules(&rules); }
};

std::unique_ptr<Loaded> load(const std::string& text, bool echo = true) {
  auto result = std::make_unique<Loaded>();
  auto in = std::make_unique<TextReader>();
  auto out = std::make_unique<TextWriter>();
  auto err = std::make_unique<TextWriter>();
  in->attach_bytes(text.data(), text.size());
  out->attach_string(&result->out);
  err->attach_string(&result->err);
  result->status = parse_definitions(*in, "my.def", echo, *out, *err, &result->rules);
  // The strings are complete only after the writers are flushed, and the writers end with this
  // function.
  out->flush();
  err->flush();
  for (const ConversionRule* r = result->rules.head; r != nullptr; r = r->next) ++result->count;
  return result;
}

// The text carries the line feed that was read, which the writer puts out as CR LF. Callers
// therefore end it with "\r\n", and the message follows on the next output line.
std::string report(int line, const std::string& text, const std::string& message) {
  return "my.def(" + std::to_string(line) + "): " + text + " <" + message + ">\r\n";
}

// Covers a changed delimiter, an empty replacement echoed as a deletion, and a trailing comment
// that appears neither in the rule nor in the echo.
TEST(DefinitionLoader, AcceptsRulesAndEchoesThemOnOneLine) {
  auto r = load("/" + kFullA + "/A/\n/" + kNakaguro + "//\n:" + kCircled1 + ":(1): comment\r\n");
  EXPECT_EQ(r->status, LoadStatus::ok);
  EXPECT_EQ(r->err, "");
  EXPECT_EQ(r->out, kEchoOpen + kFullA + kEchoArrow + "A" + kEchoClose + kEchoOpen + kNakaguro +
                        kEchoArrow + kDeleted + kEchoClose + kEchoOpen + kCircled1 + kEchoArrow +
                        "(1)" + kEchoClose);
  ASSERT_EQ(r->count, 3u);
  const ConversionRule* third = r->rules.head->next->next;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(third->replacement)), "(1)");
  EXPECT_EQ(third->replacement_length, 3u);
  EXPECT_EQ(r->rules.tail, third);
  EXPECT_EQ(third->next, nullptr);
}

TEST(DefinitionLoader, SkipsBlankAndCommentLinesButCountsThem) {
  auto r = load("# comment\n\n   indented\n\tx\n\r\n/" + kFullA + "/\n", false);
  EXPECT_EQ(r->count, 0u);
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, report(6, "/" + kFullA + "/\r\n", kSyntax));
}

// Each case is loaded by itself behind a comment line, hence the number 2. The 40-byte replacement
// is one byte over the limit, and the lone "x" is its own delimiter with no second one to find.
TEST(DefinitionLoader, ReportsEachFaultyLineWithItsMessage) {
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"/" + kFullA + kFullA + "/x/", kTooLong},
      {"//x/", kEmpty},
      {"/a/x/", kNotWide},
      {"/\xb6/x/", kNotWide},
      {"/" + kFullA + "/A", kSyntax},
      {"/" + kFullA, kSyntax},
      {"/" + kFullA + "/" + std::string(40, 'x') + "/", kReplacementTooLong},
      {"x", kSyntax},
  };
  for (const auto& c : cases) {
    auto r = load("# first\n" + c.line + "\n");
    EXPECT_EQ(r->err, report(2, c.line + "\r\n", c.message)) << c.line;
    EXPECT_EQ(r->out, "") << c.line;
    EXPECT_EQ(r->count, 0u) << c.line;
  }
}

TEST(DefinitionLoader, EdgesOfWhatIsAccepted) {
  auto r = load("/" + kFullA + "/" + std::string(39, 'x') + "/\n"  // exactly 39 bytes
                "/\x81/lead byte alone/\n"
                // A backslash delimiter is found inside the ソ of this line:
                // the rule becomes "delete every character led by 0x83".
                "\x5c" + kSo + "\x5cx\x5c\n",
                false);
  EXPECT_EQ(r->err, "");
  ASSERT_EQ(r->count, 3u);
  EXPECT_EQ(r->rules.head->replacement_length, 39u);
  const ConversionRule* lead_only = r->rules.head->next;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lead_only->source)), "\x81");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lead_only->next->source)), "\x83");
  // The line's bytes are 5C 83 5C 5C 78 5C. The delimiters found are at 0, 2 and 3, which leaves
  // 83 as the source, nothing as the replacement, and the rest as comment.
  EXPECT_EQ(lead_only->next->replacement_length, 0u);
}

// "#" and 1022 letters fill the first piece exactly, so the comment mark does not cover what
// follows. The faulty line is the second in the text but the third piece, hence the 3 in its
// report.
TEST(DefinitionLoader, LongLinesAreParsedInPiecesOf1023Bytes) {
  // The second piece starts with "/" and so is a rule line of its own.
  std::string first = "#" + std::string(1022, 'c');
  auto r = load(first + "/" + kKan + "/k/\n/" + kNo + "/\n");
  ASSERT_EQ(r->count, 1u);
  EXPECT_EQ(r->rules.head->source[0], 0x8a);
  EXPECT_EQ(r->err, report(3, "/" + kNo + "/\r\n", kSyntax));
}

// The explicit lengths 10 and 5 keep the NUL bytes inside the strings. Both lines lose their line
// feed along with the bytes after the NUL, so the expected texts have no "\r\n".
TEST(DefinitionLoader, ANulByteEndsTheLineText) {
  auto r = load(std::string("/\x82\x60/A\0/x/\n", 10) + std::string("\0/x/\n", 5));
  EXPECT_EQ(r->count, 0u);
  EXPECT_EQ(r->err, report(1, "/\x82\x60/A", kSyntax) + report(2, "", kSyntax));
}

// The line behind the Ctrl-Z would be a valid rule, so a count of 1 shows that it was not read.
TEST(DefinitionLoader, StopsAtCtrlZ) {
  auto r = load("/" + kFullA + "/A/\n\x1a/" + kNo + "/n/\n", false);
  EXPECT_EQ(r->count, 1u);
}

}  // namespace
}  // namespace tolvane
