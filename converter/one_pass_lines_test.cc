// The pass with a run scanner that takes line ends inside runs of
// double-byte characters, against the plain pass: the pass must begin the
// piece behind the last line end taken exactly as it would have begun it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "one_pass.h"
#include "run_scan_portable.h"

namespace tolvane {
namespace {

// The plain run loop, taking every line end the pass would take, and going
// on to the end of the piece each begins.
size_t lines_taken = 0;

struct LineTakingScan : one_pass::PortableScan {
  static size_t pair_run_lines(const uint8_t* p, size_t max, uint8_t*& w, const RuleIndex& rules,
                               bool ascii_space, bool* at_rule, const one_pass::LineRoom& room,
                               one_pass::TakenLine* line) {
    size_t n = 0;
    for (;;) {
      n += PortableScan::pair_run(p + n, (max - n) & ~size_t{1}, w, rules, ascii_space, at_rule);
      if (*at_rule || n >= max) return n;
      size_t line_end = p[n] == '\n' ? 1 : p[n] == '\r' && n + 1 < room.to_end && p[n + 1] == '\n' ? 2 : 0;
      size_t next = n + line_end;
      if (line_end == 0 || w > room.w_limit || room.to_end - next < 2 ||
          !one_pass::is_run_pair(p[next], p[next + 1]) || rules.has_rule(p[next], p[next + 1])) {
        return n;
      }
      w[0] = '\r';
      w[1] = '\n';
      w += 2;
      line->in = next;
      line->out = w;
      ++lines_taken;
      w[0] = p[next];
      w[1] = p[next + 1];
      w += 2;
      n = next + 2;
      max = room.to_end - next > room.piece_max ? next + room.piece_max : room.to_end;
    }
  }
};

static_assert(one_pass::TakesLineEnds<LineTakingScan>::value, "the scanner is taken as one taking line ends");
static_assert(!one_pass::TakesLineEnds<one_pass::PortableScan>::value, "the plain scanner takes none");

// Converts `text` with the pass of `Scan`, the output passing `w_limit`
// every `chunk` bytes, so that the pass stops at piece boundaries.
template <typename Scan>
std::string convert(const std::string& text, const PassContext& context, size_t chunk) {
  std::vector<uint8_t> out(text.size() * 8 + converted_size_bound(kMaxPiece) + 4096);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  uint8_t* w = out.data();
  while (p < end) p = one_pass::convert_pieces<Scan>(p, end, context, &w, w + chunk);
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(w - out.data()));
}

void put(std::string& s, unsigned code) {
  s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
}

TEST(OnePassLines, LineEndsTakenInsideRunsAgreeWithThePlainPass) {
  // What may stand behind a line end and decides whether the run goes on:
  // a kanji with a rule or without, a letter, a comma, a half-width kana,
  // a sound mark, a long-vowel mark, a line end or a lone CR.
  static const char* const behind[] = {"\x88\x9f", "\x88\xa0", "a", ",", "\xb6", "\x81\x4a",
                                       "\x81\x5b", "\r\n", "\n", "\r", "\x83\x4a"};
  static const char* const ends[] = {"\r\n", "\n", "\r\n", "\n", ""};
  static const std::pair<unsigned, const char*> rule_choices[] = {
      {0x889F, "A"}, {0x889F, "\x88\xa1"}, {0x88A0, ""}, {0x88A0, "x,"}, {0x8141, "."}, {0x8140, " "}};
  std::mt19937_64 random(0x5eed0401);
  auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  std::vector<uint8_t> work(kPieceWorkSize);
  size_t rounds_taking_lines = 0;
  for (int round = 0; round < 600; ++round) {
    std::vector<std::unique_ptr<ConversionRule>> list;
    for (const auto& [code, replacement] : rule_choices) {
      if (below(3) != 0) continue;
      auto rule = std::make_unique<ConversionRule>();
      *rule = ConversionRule{};
      rule->source[0] = static_cast<uint8_t>(code >> 8);
      rule->source[1] = static_cast<uint8_t>(code);
      std::string r = replacement;
      std::copy(r.begin(), r.end(), rule->replacement);
      rule->replacement_length = static_cast<uint8_t>(r.size());
      if (!list.empty()) list.back()->next = rule.get();
      list.push_back(std::move(rule));
    }
    RuleIndex rules;
    ASSERT_TRUE(rules.build(list.empty() ? nullptr : list[0].get()));
    ConverterOptions options;
    unsigned bits = below(8);
    options.opt_no_inference = bits & 1;
    options.opt_no_ascii_space = bits & 2;
    options.opt_no_comma_space = bits & 4;
    PassContext context{&rules, options, work.data()};

    std::string text(below(3), 'a');
    unsigned lines = 1 + below(60);
    for (unsigned line = 0; line < lines; ++line) {
      // Now and then a line longer than a piece, cut at the limit.
      bool long_line = below(10) == 0;
      unsigned characters = long_line ? 505 + below(30) : below(40);
      for (unsigned k = 0; k < characters; ++k) {
        if (below(30) == 0) {
          text += behind[below(11)];
        } else {
          put(text, 0x88A1 + below(90));
        }
      }
      text += ends[below(5)];
      if (below(3) == 0) text += behind[below(11)];
    }
    size_t before = lines_taken;
    size_t chunk = below(2) == 0 ? 1 << 20 : 1 + below(300);
    std::string expected = convert<one_pass::PortableScan>(text, context, chunk);
    std::string got = convert<LineTakingScan>(text, context, chunk);
    rounds_taking_lines += lines_taken > before;
    ASSERT_EQ(got, expected) << "round " << round;
  }
  // The scanner did take line ends, in most rounds.
  EXPECT_GT(rounds_taking_lines, 300u);
}

}  // namespace
}  // namespace tolvane
