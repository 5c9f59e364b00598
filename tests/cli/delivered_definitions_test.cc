// The definition file delivered with the converter, loaded for real: every
// rule line is accepted, and a PC-98 text comes out as today's viewers show it.
#include <set>
#include <string>
#include <vector>

#include "cli_helpers.h"
#include "system_cp932.h"
#include "utf8_check.h"

namespace cli {
namespace {

const std::string definition_end = tolvane::msg::definition_end.shift_jis;
const std::string definition_start = tolvane::msg::definition_start.shift_jis;

const std::string kDelivered = test_support::built_path(TOLVANE_SOURCE_DIR "/tolvane.def");
const std::string kFixtures = test_support::built_path(TOLVANE_SOURCE_DIR "/tests/fixtures/");

struct RuleLine {
  int number;
  std::string source;
  std::string replacement;
};

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

/// The rule lines of a definition file, split the way the converter splits
/// them. A line that it would take for a rule but could not split fails the
/// calling test.
std::vector<RuleLine> rule_lines(const std::string& file) {
  EXPECT_EQ(file.find('\x1a'), std::string::npos) << "Ctrl-Z would end the file early";
  std::vector<RuleLine> rules;
  int number = 0;
  for (size_t from = 0; from < file.size();) {
    size_t end = file.find('\n', from);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(from, end - from);
    from = end + 1;
    ++number;
    // The converter reads 1023 bytes at a time: a longer line would split.
    EXPECT_LT(line.size(), 1023u) << "line " << number;
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '\r' || line[0] == '#') {
      continue;
    }
    const char delimiter = line[0];
    size_t second = line.find(delimiter, 1);
    size_t third = second == std::string::npos ? second : line.find(delimiter, second + 1);
    if (third == std::string::npos) {
      ADD_FAILURE() << "line " << number << " has fewer than three delimiters";
      continue;
    }
    rules.push_back(
        {number, line.substr(1, second - 1), line.substr(second + 1, third - second - 1)});
  }
  return rules;
}

/// What the converter shows on standard output while it loads `def` (named
/// by -t) and accepts exactly `rules`.
std::string loading_output(const std::string& def, const std::vector<RuleLine>& rules) {
  std::string echoes;
  for (const RuleLine& r : rules) {
    echoes +=
        fmt(tolvane::msg::rule_echo.shift_jis,
            {r.source, r.replacement.empty() ? tolvane::msg::rule_echo_deleted.shift_jis : r.replacement});
  }
  return dos(fmt(tolvane::msg::definition_change_from.shift_jis, {"tolvane.def"}) +
             fmt(tolvane::msg::definition_change_to.shift_jis, {def}) + fmt(definition_start, {def})) +
         echoes + dos(fmt(definition_end, {def}));
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// `text` without the characters of `kept` (two-byte codes), walking it
/// character by character so that no trail byte is taken for a lead byte.
std::string without(const std::string& text, const std::set<std::string>& kept) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    std::string ch = text.substr(i, n);
    if (kept.count(ch) == 0) out += ch;
    i += n;
  }
  return out;
}

class DeliveredDefinitions : public CliTest {
 protected:
  void SetUp() override {
    file = test_support::read_file(kDelivered);
    ASSERT_FALSE(file.empty()) << kDelivered;
    rules = rule_lines(file);
    write("doc.txt", "x\n");
  }

  std::string file;
  std::vector<RuleLine> rules;
};

TEST_F(DeliveredDefinitions, EveryRuleLineLoadsWithoutAReport) {
  auto r = run({"-t" + kDelivered, "doc.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::now_converting.shift_jis, {"doc.txt"})));
  EXPECT_EQ(count(r.out, "(\x81u"), rules.size());  // one echo per accepted rule
  EXPECT_EQ(r.out, loading_output(kDelivered, rules));
}

// Where the system's set is UTF-8 the echo is UTF-8 too: the PC-98 sources,
// which CP932 lacks, as escapes of their codes, everything else decoded.
TEST_F(DeliveredDefinitions, TheRuleEchoIsUtf8WhereTheSystemsSetIs) {
  SKIP_ON_WINDOWS("the tests run under code page 932 there");
  namespace msg = tolvane::msg;
  test_support::RunOptions o;
  o.env = {{"LC_ALL", "C.UTF-8"}};
  auto r = run({"-t" + kDelivered, "doc.txt"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dos(fmt(msg::now_converting.utf8, {"doc.txt"})));
  const std::string start = dos(fmt(msg::definition_change_from.utf8, {"tolvane.def"}) +
                                fmt(msg::definition_change_to.utf8, {kDelivered}) +
                                fmt(msg::definition_start.utf8, {kDelivered}));
  const std::string end = dos(fmt(msg::definition_end.utf8, {kDelivered}));
  ASSERT_GT(r.out.size(), start.size() + end.size());
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
  EXPECT_TRUE(test_support::is_well_formed_utf8(r.out));
  EXPECT_EQ(count(r.out, "(\xe3\x80\x8c"), rules.size());  // one "(「" per rule
  // 0x86A2 (PC-98 box drawing) to U+2500, and 0x8740 (in CP932) as itself.
  EXPECT_EQ(count(r.out, fmt(msg::rule_echo.utf8, {"<86A2>", "\xe2\x94\x80"})), 1u);
  EXPECT_EQ(count(r.out, fmt(msg::rule_echo.utf8, {"\xe2\x91\xa0", "(1)"})), 1u);
}

// The file promises that removing the "#" of a commented-out rule turns it
// on; each of those lines must then load as cleanly as the active ones.
TEST_F(DeliveredDefinitions, CommentedOutRulesLoadWhenTurnedOn) {
  std::string turned_on;
  for (size_t from = 0; from < file.size();) {
    size_t end = file.find('\n', from);
    if (end == std::string::npos) end = file.size();
    if (file[from] == '#' && from + 1 < end &&
        std::string("/:;,").find(file[from + 1]) != std::string::npos) {
      turned_on += file.substr(from + 1, end - from);
    }
    from = end + 1;
  }
  auto alternatives = rule_lines(turned_on);
  ASSERT_FALSE(alternatives.empty());
  write("alternatives.def", turned_on);
  auto r = run({"-talternatives.def", "doc.txt"});
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::now_converting.shift_jis, {"doc.txt"})));
  EXPECT_EQ(r.out, loading_output("alternatives.def", alternatives));
  for (const RuleLine& a : alternatives) {
    EXPECT_EQ(a.source.size(), 2u) << "line " << a.number;
    test_support::decode_cp932(a.replacement);
  }
}

TEST_F(DeliveredDefinitions, SourcesAreDistinctChangeableCharactersAndNothingIsDeleted) {
  std::set<std::string> seen;
  for (const RuleLine& r : rules) {
    // A lone lead byte would match a whole row of characters.
    ASSERT_EQ(r.source.size(), 2u) << "line " << r.number;
    unsigned code =
        static_cast<unsigned char>(r.source[0]) * 256u + static_cast<unsigned char>(r.source[1]);
    bool converted_before_rules = (code >= 0x824F && code <= 0x8258) ||
                                  (code >= 0x8260 && code <= 0x8279) ||
                                  (code >= 0x8281 && code <= 0x829A);
    EXPECT_FALSE(converted_before_rules) << "line " << r.number << ": a full-width letter or digit";
    EXPECT_TRUE(seen.insert(r.source).second) << "line " << r.number << " repeats a source";
    // Deleting is never what these rules mean; an empty replacement is
    // what a delimiter that also stands in the replacement leaves behind.
    EXPECT_FALSE(r.replacement.empty()) << "line " << r.number << " deletes its character";
  }
}

// CP932 has nothing from 0x8540 to 0x86FC. Every code there whose character
// is known must have a rule, and every replacement must be CP932 text.
TEST_F(DeliveredDefinitions, NoPc98OnlyCodeOfKnownIdentityIsLeftBehind) {
  std::set<std::string> wanted;
  auto add = [&](unsigned first, unsigned last) {
    for (unsigned c = first; c <= last; ++c) {
      if ((c & 0xFF) != 0x7F)
        wanted.insert({static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)});
    }
  };
  add(0x8540, 0x85FC);  // half-width Roman and katakana
  add(0x8643, 0x868F);  // half-width box drawing
  add(0x86A2, 0x86ED);  // full-width box drawing
  std::set<std::string> covered;
  for (const RuleLine& r : rules) {
    test_support::decode_cp932(r.replacement);
    unsigned char lead = static_cast<unsigned char>(r.source[0]);
    if (lead == 0x85 || lead == 0x86) covered.insert(r.source);
  }
  EXPECT_EQ(covered, wanted);
}

TEST_F(DeliveredDefinitions, APc98MemoConvertsToTextTodaysViewersShow) {
  write("memo.txt", test_support::read_file(kFixtures + "pc98_memo.txt"));
  const std::string expected = test_support::read_file(kFixtures + "pc98_memo.expected.txt");
  ASSERT_FALSE(expected.empty());
  auto r = run({"-s", "-t" + kDelivered, "memo.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::definition_change_from.shift_jis, {"tolvane.def"}) +
                       fmt(tolvane::msg::definition_change_to.shift_jis, {kDelivered})));
  EXPECT_EQ(r.out, expected);
  // The half-width quotes 0x8641 and 0x8642 have no rule, their identity
  // being uncertain; everything else must decode.
  EXPECT_NE(expected.find("\x86\x41"), std::string::npos);
  EXPECT_FALSE(test_support::decode_cp932(without(expected, {"\x86\x41", "\x86\x42"})).empty());
}

}  // namespace
}  // namespace cli
