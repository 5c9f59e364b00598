// The converter's stages and streams against their straightforward forms, on
// random Shift-JIS-like bytes, random switches and random rules: every output
// byte must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hex.h"
#include "character_mapping.h"
#include "pipeline.h"
#include "reference_pipeline.h"
#include "rule_index.h"
#include "text_stream.h"
#include "voicing_merge.h"
#include "wide_compare.h"

namespace tolvane {
namespace {

// The standard engine: its sequence is fixed by the standard, so a failing
// round reproduces everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(engine_() % n); }

 private:
  std::mt19937_64 engine_;
};

void put(std::string& s, unsigned code) {
  s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
}

// Characters chosen where the stages decide something: kana that take marks
// and the marks, long-vowel marks, minus and hyphen, commas and spaces,
// letters and digits in both widths, line ends, the lead bytes only some
// stages take, and plain random bytes.
void add_token(Random& r, std::string& s, bool stream) {
  static const unsigned kana[] = {0x834A, 0x834C, 0x8363, 0x836E, 0x837A, 0x8341,
                                  0x8345, 0x8362, 0x8394, 0x8396, 0x8340, 0x82A9};
  unsigned pick = r.below(stream ? 24 : 22);
  // Bytes that only some stages take as lead bytes make the one-pass
  // conversion hand the piece to the stages; keep them rare enough that most
  // pieces take the one pass.
  if ((pick >= 14 && pick <= 16) || pick == 18) {
    if (r.below(5) != 0) pick = 0;
  }
  switch (pick) {
    case 0: s += static_cast<char>('A' + r.below(26)); break;
    case 1: s += static_cast<char>('0' + r.below(10)); break;
    case 2: s += ','; break;
    case 3: s += ' '; break;
    case 4: s += '-'; break;
    case 5: s += r.below(2) ? '\r' : '\n'; break;
    case 6: s += static_cast<char>(0xA0 + r.below(64)); break;
    case 7: s += static_cast<char>(r.below(2) ? 0xDE : 0xDF); break;
    case 8: put(s, kana[r.below(12)]); break;
    case 9: put(s, 0x814A + r.below(2)); break;
    case 10: put(s, r.below(2) ? 0x815B : 0x817C); break;
    case 11: put(s, 0x8200 + 0x4F + r.below(0x9A - 0x4F + 1)); break;
    case 12: put(s, 0x8140 + r.below(8)); break;
    case 13: put(s, 0x889F + r.below(4)); break;
    case 14: s += static_cast<char>(r.below(2) ? 0x80 : 0xFD + r.below(3)); break;
    case 15: s += static_cast<char>(0x81 + r.below(0x1F)); break;  // a lone lead byte
    case 16: s += static_cast<char>(r.below(256)); break;
    case 17: s += std::string(1, '\0'); break;
    case 18: s += static_cast<char>(0xE0 + r.below(0x20)); s += static_cast<char>(r.below(256)); break;
    case 19: s += "\r\n"; break;
    case 20: put(s, 0x8400 + 0x9F + r.below(4)); break;
    case 21: s += static_cast<char>('a' + r.below(26)); break;
    case 22: s += '\x1a'; break;
    default: s += std::string(r.below(1500), static_cast<char>('a' + r.below(3))); break;
  }
}

// Rules whose sources the tokens hit, with replacements made of the same
// tokens: marks and kana to merge, bytes that cut differently per stage, and
// empty ones.
class RandomRules {
 public:
  RandomRules(Random& r) {
    static const unsigned sources[] = {0x8140, 0x8141, 0x8145, 0x834A, 0x836E, 0x8341,
                                       0x815B, 0x817C, 0x814A, 0x814B, 0x889F, 0x88A0,
                                       0x8260, 0x8362, 0x84A0, 0x82A9, 0xE040};
    static const uint8_t lead_sources[] = {0x81, 0x83, 0x88, 0xE0, 0x84};
    unsigned count = r.below(4) == 0 ? 0 : r.below(14);
    for (unsigned i = 0; i < count; ++i) {
      auto rule = std::make_unique<ConversionRule>();
      *rule = ConversionRule{};
      if (r.below(8) == 0) {
        rule->source[0] = lead_sources[r.below(5)];
      } else {
        unsigned code = sources[r.below(17)];
        rule->source[0] = static_cast<uint8_t>(code >> 8);
        rule->source[1] = static_cast<uint8_t>(code);
      }
      std::string replacement;
      unsigned tokens = r.below(4) == 0 ? 0 : 1 + r.below(6);
      for (unsigned k = 0; k < tokens; ++k) add_token(r, replacement, false);
      if (replacement.size() > kMaxReplacement) replacement.resize(r.below(kMaxReplacement + 1));
      std::copy(replacement.begin(), replacement.end(), rule->replacement);
      rule->replacement_length = static_cast<uint8_t>(replacement.size());
      if (!rules_.empty()) rules_.back()->next = rule.get();
      rules_.push_back(std::move(rule));
    }
    index_.build(head());
  }
  // These rules, in this order.
  explicit RandomRules(const std::vector<std::pair<unsigned, std::string>>& given) {
    for (const auto& [code, replacement] : given) {
      auto rule = std::make_unique<ConversionRule>();
      *rule = ConversionRule{};
      rule->source[0] = static_cast<uint8_t>(code >> 8);
      rule->source[1] = static_cast<uint8_t>(code);
      std::copy(replacement.begin(), replacement.end(), rule->replacement);
      rule->replacement_length = static_cast<uint8_t>(replacement.size());
      if (!rules_.empty()) rules_.back()->next = rule.get();
      rules_.push_back(std::move(rule));
    }
    index_.build(head());
  }
  const ConversionRule* head() const { return rules_.empty() ? nullptr : rules_[0].get(); }
  const RuleIndex& index() const { return index_; }

 private:
  std::vector<std::unique_ptr<ConversionRule>> rules_;
  RuleIndex index_;
};

ConverterOptions random_options(Random& r) {
  unsigned bits = r.below(8);
  ConverterOptions o;
  o.opt_no_inference = bits & 1;
  o.opt_no_ascii_space = bits & 2;
  o.opt_no_comma_space = bits & 4;
  return o;
}

using test_support::hex;

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Every path this build and processor can run: the AVX2 path with and
// without the block step (which it takes only where the processor has
// AVX-512 too; elsewhere the two are the same), and the block-step path
// with its runs of double-byte characters in 64-byte blocks and without.
struct Path {
  WidePath wide;
  bool blocks;
  bool run_blocks;
};

std::vector<Path> paths() {
  std::vector<Path> out;
  for (WidePath p : {WidePath::portable, WidePath::sse2, WidePath::avx2}) {
    if (wide_path_available(p)) out.push_back({p, false, false});
  }
  if (wide_path_available(WidePath::avx2)) {
    out.push_back({WidePath::avx2, true, false});
    out.push_back({WidePath::avx2, true, true});
  }
  return out;
}

const char* name(Path p) {
  return p.wide == WidePath::portable ? "portable" : p.wide == WidePath::sse2 ? "sse2"
       : p.run_blocks ? "avx2 with the block step and runs in blocks"
       : p.blocks ? "avx2 with the block step" : "avx2";
}

// Converts `text` as a whole input on each path and compares each with the
// plain forms.
class Converter {
 public:
  Converter() : reader_(std::make_unique<TextReader>()), writer_(std::make_unique<TextWriter>()),
                work_(kPieceWorkSize) {}
  ~Converter() {
    force_wide_path(best_);
    force_block_step(true);
    force_run_blocks(true);
  }

  std::string convert(const std::string& text, const RuleIndex& rules, const ConverterOptions& options,
                      Path path) {
    force_wide_path(path.wide);
    force_block_step(path.blocks);
    force_run_blocks(path.run_blocks);
    std::string converted;
    reader_->attach_bytes(text.data(), text.size());
    writer_->attach_string(&converted);
    convert_stream(*reader_, *writer_, rules, options, work_.data());
    EXPECT_TRUE(writer_->flush());
    return converted;
  }

  // True when every path writes what the plain forms write.
  void check(const std::string& text, const RandomRules& rules, const ConverterOptions& options) {
    std::string expected = reference::convert_text(text, rules.head(), options);
    for (Path path : paths_) {
      std::string got = convert(text, rules.index(), options, path);
      if (got == expected) continue;
      size_t at = 0;
      while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
      size_t from = at < 24 ? 0 : at - 24;
      FAIL() << name(path) << " path: output differs at byte " << at << "\n  got      "
             << hex(got.substr(from, 48)) << "\n  expected " << hex(expected.substr(from, 48))
             << "\n  input " << hex(text.substr(0, 4096));
    }
  }

 private:
  std::unique_ptr<TextReader> reader_;
  std::unique_ptr<TextWriter> writer_;
  std::vector<uint8_t> work_;
  std::vector<Path> paths_ = paths();
  WidePath best_ = chosen_wide_path();
};

TEST(Differential, EachStageAgreesWithItsPlainForm) {
  Random r(0x5eed0001);
  std::vector<uint8_t> stage(kPieceWorkSize);
  std::vector<uint8_t> plain(kPieceWorkSize);
  for (int round = 0; round < 20000; ++round) {
    RandomRules rules(r);
    ConverterOptions options = random_options(r);
    std::string piece;
    unsigned tokens = r.below(10) == 0 ? r.below(600) : r.below(40);
    for (unsigned k = 0; k < tokens && piece.size() < kMaxPiece; ++k) add_token(r, piece, false);
    if (piece.size() > kMaxPiece) piece.resize(kMaxPiece);
    SCOPED_TRACE("round " + std::to_string(round) + ", piece " + hex(piece));

    size_t n = map_line(bytes(piece), piece.size(), rules.index(), stage.data());
    size_t m = reference::map_line(bytes(piece), piece.size(), rules.head(), plain.data());
    ASSERT_EQ(std::string(stage.data(), stage.data() + n), std::string(plain.data(), plain.data() + m));
    n = merge_voicing_marks(stage.data(), n);
    m = reference::merge_voicing_marks(plain.data(), m);
    ASSERT_EQ(std::string(stage.data(), stage.data() + n), std::string(plain.data(), plain.data() + m));
    std::vector<uint8_t> shaped(2 * n + 1);
    uint8_t* shaped_end = write_shaped_line(stage.data(), n, options, shaped.data());
    ASSERT_EQ(std::string(shaped.data(), shaped_end), reference::convert_piece(piece, rules.head(), options));
  }
}

TEST(Differential, PiecesAgreeOnEveryPath) {
  Random r(0x5eed0003);
  Converter converter;
  for (int round = 0; round < 20000; ++round) {
    RandomRules rules(r);
    ConverterOptions options = random_options(r);
    std::string piece;
    unsigned tokens = r.below(10) == 0 ? r.below(600) : r.below(40);
    for (unsigned k = 0; k < tokens && piece.size() < kMaxPiece; ++k) add_token(r, piece, false);
    if (piece.size() > kMaxPiece) piece.resize(kMaxPiece);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(piece, rules, options));
  }
}

// One unit of each kind the pass tells apart, as the wide scanners see it.
const std::string kEveryClass[] = {
    "a", "7", " ", "\t", std::string(1, '\0'), ",", ", ", "-", "\r", "\n", "\r\n",
    "\xa0", "\xb6", "\xde", "\xdf", "\x80", "\xfd", "\xff", "\x81\x40", "\x81\x41", "\x81\x4a",
    "\x81\x4b", "\x81\x5b", "\x81\x7c", "\x82\x60", "\x82\x4f", "\x82\x9f", "\x82\x9a", "\x83\x4a",
    "\x83\x7c", "\x88\x9f", "\x84\xa0", "\x87\x40", "\xe0\x40", "\xfc\xfc", "\x9f\x0a", "\x88\x0d\x0a",
    "\x88\x3f", "\x88\x40", "\xea\xa4",
};

TEST(Differential, EveryByteClassAtEveryOffsetOfAWideBlock) {
  Random r(0x5eed0004);
  Converter converter;
  // Runs that the wide compares take whole: ASCII, kanji, hiragana, and
  // the symbols of row 1 among kanji.
  const std::string backgrounds[] = {
      std::string(160, 'x'),
      [] { std::string s; for (int i = 0; i < 80; ++i) put(s, 0x889F + i % 90); return s; }(),
      [] { std::string s; for (int i = 0; i < 80; ++i) put(s, 0x829F + i % 80); return s; }(),
      [] { std::string s; for (int i = 0; i < 80; ++i) put(s, i % 5 ? 0x93FA : 0x8141); return s; }(),
  };
  for (const std::string& background : backgrounds) {
    for (const std::string& u : kEveryClass) {
      for (size_t offset = 0; offset <= 64; ++offset) {
        RandomRules rules(r);
        ConverterOptions options = random_options(r);
        // The unit at `offset` behind a short lead-in, so that it stands at
        // each place of a 16-, 32- and 64-byte block.
        std::string text = background.substr(0, offset) + u + background;
        ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
        ASSERT_NO_FATAL_FAILURE(converter.check("a" + text, rules, options));
      }
    }
  }
}

TEST(Differential, PiecesOfEveryLengthUpToTheLimit) {
  Random r(0x5eed0005);
  Converter converter;
  for (size_t length = 0; length <= kMaxPiece; ++length) {
    RandomRules rules(r);
    ConverterOptions options = random_options(r);
    std::string text;
    while (text.size() < length) add_token(r, text, false);
    text.resize(length);
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
    ASSERT_NO_FATAL_FAILURE(converter.check(text + "\r\n" + text, rules, options));
  }
}

TEST(Differential, LinesAtAndAroundTheLimit) {
  Random r(0x5eed0006);
  Converter converter;
  const char* const ends[] = {"", "\n", "\r\n", "\x88\x9f\n", "\x88\r\n", "\x88", "\xb6\n", "a\n"};
  for (size_t length = 1010; length <= 1040; ++length) {
    for (const char* end : ends) {
      for (int fill = 0; fill < 4; ++fill) {
        RandomRules rules(r);
        ConverterOptions options = random_options(r);
        std::string text;
        // Kanji only, ASCII with a kanji now and then, or random tokens, so
        // that the limit falls on lead and trail bytes alike.
        while (text.size() < length) {
          if (fill == 0) put(text, 0x889F + r.below(90));
          else if (fill == 1) text += r.below(9) ? std::string(1, 'a') : std::string("\x93\xfa");
          else if (fill == 2) text += r.below(3) ? std::string("\x82\xa0") : std::string("\xb6");
          else add_token(r, text, false);
        }
        text.resize(length);
        text += end;
        ASSERT_NO_FATAL_FAILURE(converter.check(text + text, rules, options));
      }
    }
  }
}

TEST(Differential, WholeStreamsAgreeWithThePlainDosTextRules) {
  Random r(0x5eed0002);
  Converter converter;
  for (int round = 0; round < 1500; ++round) {
    RandomRules rules(r);
    ConverterOptions options = random_options(r);
    std::string text;
    unsigned tokens = r.below(400);
    for (unsigned k = 0; k < tokens; ++k) add_token(r, text, true);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
  }
}

// Text that changes kind every few bytes, as prose with code in it does,
// over many blocks of 64: words of ASCII and of kanji, katakana in both
// widths with their marks, the long-vowel mark and the minus behind every
// kind of unit, commas alone, in rows and before spaces, hyphens in rows
// (each such unit's state depends on the one before), full-width letters,
// line ends, and characters whose rules give one byte, one character, a
// few bytes of ASCII (with a hyphen first, a comma inside, or too many for
// a block's lanes) or more; with every option.
TEST(Differential, TextThatChangesKindEveryFewBytes) {
  static const char* const units[] = {
      "a", "Z", "7", " ", ".", ",", ", ", ",,,,,,,,,,,,", "-", "-,-,-,-,-,-,-", "\n", "\r\n", "\r",
      "\x88\x9f", "\x93\xfa", "\x82\xa0", "\x81\x41", "\x81\x5b", "\x81\x7c", "\x81\x4a",
      "\x81\x4b", "\x83\x4a", "\x83\x6e", "\x83\x41", "\x83\x94", "\xb6", "\xca", "\xb1", "\xde",
      "\xdf", "\xb0", "\xa4", "\x82\x60", "\x82\x4f", "\x82\x9a", "\x81\x40", "\x81\x96",
      "\x81\x93", "\x81\x97", "\x88\xa0", "\x81\x45", "\x81\x47", "\x81\x48", "\x81\x49",
      "\x81\x4c", "\x83\x4a\x81\x4a\x81\x4a", "\xb6\xde\xde", "\xa0", "\x80", "\x88\n",
      "\x81\x60", "\x81\x61", "\x81\x62", "\x81\x63", "\x81\x64", "\x81\x65", "\x81\x66",
      "\x81\x67", "\x81\x68", "\x81\x69", "\x81\x6a"};
  static const std::pair<unsigned, const char*> all_rules[] = {
      {0x8140, " "}, {0x8196, "*"}, {0x8193, "-"}, {0x8197, ","}, {0x8145, "a"},
      {0x88A0, "\x88\x9f"}, {0x8147, "\x81\x4a"}, {0x8148, "\x83\x6e"}, {0x8149, "\n"},
      {0x814C, "ab"}, {0x81A0, ""}, {0x82A0, "\x82\x60"}, {0x8160, "(1)"}, {0x8161, "kg"},
      {0x8162, " x-y"}, {0x8163, "123456"}, {0x8164, "1234567"}, {0x8165, "-x"}, {0x8166, "x,y"},
      // Longer than the block's lanes take: katakana ending in one that
      // takes the marks, ASCII around a kanji, two kanji, a long word.
      {0x8167, "\x83\x5a\x83\x93\x83\x60"}, {0x8168, "(\x8f\xe3)"}, {0x8169, "\x96\xbe\x8e\xa1"},
      {0x816A, "\x83\x70\x81\x5b\x83\x5a\x83\x93\x83\x67"}};
  Random r(0x5eed000b);
  Converter converter;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::pair<unsigned, std::string>> given;
    for (const auto& [code, replacement] : all_rules) {
      if (r.below(3) != 0) given.emplace_back(code, replacement);
    }
    RandomRules rules(given);
    ConverterOptions options = random_options(r);
    std::string text;
    unsigned size = r.below(4) == 0 ? 1100 + r.below(200) : 64 + r.below(600);
    // Each word repeats a unit a few times, so that runs are short but
    // not all of one byte.
    while (text.size() < size) {
      const char* unit = units[r.below(sizeof units / sizeof units[0])];
      for (unsigned n = 1 + r.below(r.below(4) == 0 ? 6 : 2); n > 0; --n) text += unit;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
  }
}

// Rules for the characters of many lead bytes or few, so that the block
// step looks them up either way: every kind of replacement among text of
// every kind.
TEST(Differential, RulesOfManyLeadBytesOrFew) {
  static const std::pair<unsigned, const char*> all_rules[] = {
      {0x8145, "x"},  {0x8394, "\x83\x4a"}, {0x849F, "+"},  {0x8740, "(1)"},
      {0x889F, "\x88\xa0"}, {0x899F, "ab"}, {0x8A9F, ""}, {0xE040, "\x83\x5a\x83\x93\x83\x60"},
      {0x9940, "-"},  {0xFB40, ","}};
  Random r(0x5eed000d);
  Converter converter;
  for (int round = 0; round < 600; ++round) {
    std::vector<std::pair<unsigned, std::string>> given;
    unsigned wanted = r.below(11);
    for (const auto& [code, replacement] : all_rules) {
      if (given.size() < wanted && r.below(4) != 0) given.emplace_back(code, replacement);
    }
    RandomRules rules(given);
    std::string text;
    unsigned size = 64 + r.below(900);
    while (text.size() < size) {
      if (r.below(3) == 0) {
        put(text, all_rules[r.below(10)].first);
      } else {
        add_token(r, text, false);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, random_options(r)));
  }
}

// Characters that rules turn into ASCII, in rows (a box drawn in text)
// behind every kind of character, at line starts and at the piece limit:
// replacements that end in a letter, a comma or a hyphen change what the
// next one of the row becomes, and a deletion leaves the state as it was.
TEST(Differential, RowsOfCharactersThatRulesMakeAscii) {
  static const char* const replacements[] = {"+", "-", ",", "a", "9", " ", "", "-,", "ab", "\n",
                                             "\r", ", ", "|", "(1)"};
  static const unsigned row[] = {0x849F, 0x84A0, 0x84A1, 0x84A2, 0x889F, 0x8140};
  Random r(0x5eed0009);
  Converter converter;
  for (int round = 0; round < 800; ++round) {
    std::vector<std::pair<unsigned, std::string>> given;
    for (unsigned code : row) {
      if (r.below(4) != 0) given.emplace_back(code, replacements[r.below(14)]);
    }
    RandomRules rules(given);
    ConverterOptions options = random_options(r);
    std::string text;
    unsigned tokens = r.below(300);
    for (unsigned k = 0; k < tokens; ++k) {
      if (r.below(2) == 0) {
        for (unsigned n = 1 + r.below(8); n > 0; --n) put(text, row[r.below(6)]);
      } else if (r.below(3) == 0) {
        // A line that brings the row up to the piece limit.
        text += '\n';
        text.append(1018 + r.below(6), 'x');
      } else {
        add_token(r, text, true);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
  }
}

// Replaced characters inside long runs of kanji, where the scanners apply
// rules within their blocks: characters for a character, ASCII that begins
// or ends with a letter or digit (a space on that side) or not, both mixed,
// and what must stop the run instead (a comma, a hyphen first or behind a
// katakana, a letter beside a kanji, a mark, half-width kana, a deletion,
// a replacement behind which stands the long-vowel mark, a minus, another
// replaced character, ASCII or a line end), at every lane of a block and
// at the ends of the runs and pieces.
TEST(Differential, ReplacementsInsideRunsOfKanji) {
  static const char* const replacements[] = {"\x88\xa0",
                                             "\x83\x4a",
                                             "\x81\x5b",
                                             "+",
                                             "[]",
                                             "a",
                                             "ab",
                                             "x+",
                                             "+9",
                                             "alpha",
                                             "(1)",
                                             "0123456789abcde",
                                             "0123456789abcdef",
                                             "-",
                                             "a,",
                                             "",
                                             "a b",
                                             "\x88\xa0\x88\xa1",
                                             "\x82\x60",
                                             "\x81\x4a",
                                             "(\x8a\x94)",
                                             "\x88\xa0"
                                             "a",
                                             "a\x88\xa0",
                                             "\x83\x4a-",
                                             "-\x83\x4a",
                                             "\x88\xa0+\x88\xa1",
                                             "\x83\x4a\x83\x4a\x81\x5b",
                                             "9 \x88\xa0",
                                             "\x88\xa0\x81\x4a",
                                             "\xb6"};
  static const unsigned sources[] = {0x889F, 0x88A1, 0x83BF, 0x8141, 0x8160, 0xE040};
  static const unsigned neighbours[] = {0x815B, 0x817C, 0x814A, 0x8342, 0x82A0, 0x8260};
  Random r(0x5eed000a);
  Converter converter;
  for (int round = 0; round < 1200; ++round) {
    std::vector<std::pair<unsigned, std::string>> given;
    for (unsigned code : sources) {
      if (r.below(3) != 0) given.emplace_back(code, replacements[r.below(30)]);
    }
    RandomRules rules(given);
    ConverterOptions options = random_options(r);
    std::string text;
    unsigned characters = r.below(700);
    unsigned every = 1 + r.below(12);
    for (unsigned k = 0; k < characters; ++k) {
      unsigned pick = r.below(every * 8);
      if (pick < 6) {
        put(text, sources[pick]);
      } else if (pick < 8) {
        put(text, neighbours[r.below(6)]);
      } else if (pick == 8 && r.below(4) == 0) {
        text += r.below(2) ? "\r\n" : r.below(2) ? "a" : "\x88";
      } else {
        put(text, 0x88A2 + r.below(90));
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
  }
}

// Runs of kanji over many short lines: line ends of each kind at every lane
// of the blocks, lines of no character or one, and behind each line end
// whatever decides whether the run may go on across it (a kanji, one with
// a rule, a letter, a comma, a half-width kana, a mark, another line end,
// the end of the input), with rules for some of those characters or none.
TEST(Differential, RunsOfKanjiOverManyShortLines) {
  static const char* const ends[] = {"\r\n", "\n", "\r\n", "\n", "\r", ""};
  static const char* const behind[] = {"a", ",", " ", "\xb6", "\x88\x9f", "\x88\xa0", "\x82\x60",
                                       "\x82\xa0", "\x81\x41", "\x81\x4a", "\x81\x5b", "\r\n", "\n"};
  static const char* const replacements[] = {"A", "\x88\xa1", "", "x,", "\x83\x4a-"};
  static const unsigned sources[] = {0x889F, 0x88A0, 0x8141};
  Random r(0x5eed0010);
  Converter converter;
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::pair<unsigned, std::string>> given;
    for (unsigned code : sources) {
      if (r.below(3) == 0) given.emplace_back(code, replacements[r.below(5)]);
    }
    RandomRules rules(given);
    ConverterOptions options = random_options(r);
    std::string text(r.below(3), 'a');  // the first line's lanes shifted by a byte or two
    // Lines longer than a piece, now and then, of kanji up to the limit
    // and characters behind it that tell where the piece was cut.
    unsigned lines = 1 + r.below(40);
    for (unsigned line = 0; line < lines; ++line) {
      bool long_line = r.below(8) == 0;
      unsigned characters = long_line ? 500 + r.below(30) : r.below(4) == 0 ? r.below(3) : r.below(40);
      for (unsigned k = 0; k < characters; ++k) {
        if (long_line ? k >= 505 && r.below(3) == 0 : r.below(24) == 0) {
          text += behind[r.below(11)];
        } else {
          put(text, 0x88A2 + r.below(90));
        }
      }
      text += ends[r.below(6)];
      if (r.below(3) == 0) text += behind[r.below(13)];
    }
    // The last line end close to the end of the input.
    if (r.below(2) == 0) {
      for (unsigned k = r.below(40); k > 0; --k) put(text, 0x88A2 + r.below(90));
      text += ends[r.below(2)];
      text += behind[r.below(11)];
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
  }
}

// One replaced character at every byte of two blocks and a half into a run
// of kanji, with the run going on behind it for a few characters or many,
// next to each character that decides whether a replacement ending in ASCII
// may stay in the run: one that goes on, another replaced one, the marks,
// the minus, a katakana, a comma of row 1, a letter and a line end. The
// replacements reach the limit of what the scanners write in one store
// with the spaces on both sides, and pass it. The source is a kanji (blocks translated
// through a table by code) or a Greek letter (katakana share its lead byte
// without rules of their own).
TEST(Differential, EachReplacementAtEveryPlaceOfTheBlocks) {
  static const char* const replacements[] = {"\x88\xa0",   "+",       "ab",
                                             "(1)",        "-",       "x\x88\xa0",
                                             "0123456789ab", "0123456789abc", "#23456789abcd",
                                             "\x83\x4a\x83\x4a\x81\x5b", ""};
  static const unsigned sources[][2] = {{0x889F, 0x88A1}, {0x83BF, 0x83C0}};
  static const char* const followers[] = {"\x8a\xa0", nullptr,    "\x81\x5b", "\x81\x7c", "\x81\x4a",
                                          "\x83\x42", "\x81\x41", "a",        "\r\n"};
  Random r(0x5eed000b);
  Converter converter;
  for (const char* replacement : replacements) {
    for (const auto& source : sources) {
      RandomRules rules({{source[0], replacement}, {source[1], "+"}});
      for (unsigned before = 0; before < 80; ++before) {
        for (const char* follower : followers) {
          for (unsigned after : {1u, 40u}) {
            std::string text;
            for (unsigned k = 0; k <= before; ++k) put(text, 0x8A9F + k % 60);
            put(text, source[0]);
            if (follower == nullptr) {
              put(text, source[1]);
            } else {
              text += follower;
            }
            for (unsigned k = 0; k < after; ++k) put(text, 0x8AA0 + k % 60);
            SCOPED_TRACE(hex(replacement) + " after " + std::to_string(before) + " kanji");
            ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, random_options(r)));
          }
        }
      }
    }
  }
}

// Runs of kanji thick with replaced characters, where the rules make kanji
// into one plain character each (translated in the block where kanji have
// rules) beside rules of other kinds: back to back, at the blocks' last
// lanes, before and behind ones that move the output, and behind the run's
// first character or a letter, so that the blocks fall everywhere. Among
// them a rule that gives the character itself, replacements that are
// symbols and katakana, and a rule for every character of a lead byte.
TEST(Differential, SameLengthReplacementsAmongOthersInBlocks) {
  const std::vector<std::pair<unsigned, std::string>> rules_given = {
      {0x889F, "\x88\xa0"}, {0x88A1, "\x83\x4a"}, {0x88A2, "\x81\x5b"}, {0x88A3, "\x88\xa3"},
      {0x88A4, "\x81\x41"}, {0x88A5, "+"},          {0x88A6, "ab"},         {0x88A7, ""},
      {0x88A8, "\x88\xa0\x88\xa1"}, {0x88A9, "\x82\x60"}};
  std::vector<std::pair<unsigned, std::string>> with_lead = rules_given;
  with_lead.emplace_back(0x8900, "\x89\x9f");  // every 0x89 character, 0x899F itself included
  const RandomRules sets[] = {RandomRules(rules_given), RandomRules(with_lead)};
  Random r(0x5eed000c);
  Converter converter;
  for (int round = 0; round < 1500; ++round) {
    const RandomRules& rules = sets[round & 1];
    std::string text = r.below(2) ? "" : r.below(2) ? "a" : "\x88\xa2";
    unsigned characters = r.below(220);
    unsigned replaced = r.below(9);  // in eight: 0 none, 8 all
    unsigned other_kind = r.below(4);
    for (unsigned k = 0; k < characters; ++k) {
      if (r.below(8) >= replaced) {
        put(text, (r.below(2) ? 0x8AA0 : 0x899F) + r.below(60));
      } else if (r.below(4) < other_kind) {
        put(text, 0x88A5 + r.below(5));
      } else {
        put(text, 0x889F + r.below(6));
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, random_options(r)));
  }
}

// Lines of kanji packed with replacements that change the length by a byte
// or two (up to three bytes out, the spaces beside a letter or digit
// counted), which the 64-byte blocks apply in place, among those they
// leave to the slower ways: longer ones, a comma, a hyphen first, a
// deletion, one giving the character itself or the long-vowel mark, and a
// rule for a whole lead byte. Back to back, at every lane, before the
// characters that decide whether ASCII at a block's end holds (a replaced
// one, the long-vowel mark, the minus, the marks, a katakana, a letter),
// and in lines that reach past the length limit.
TEST(Differential, ShortReplacementsPackedInBlocksOfKanji) {
  const std::vector<std::pair<unsigned, std::string>> rules_given = {
      {0x889F, "+"},          {0x88A0, "<>"},         {0x88A1, "a"},   {0x88A2, "ab"},
      {0x88A3, "(\x8a\xa0"},  {0x88A4, "\x8a\xa0)"},  {0x88A5, "(1)"}, {0x88A6, "x+"},
      {0x88A7, "+9"},         {0x88A8, "\x88\xa8"},   {0x88A9, ""},    {0x88AA, "\x81\x5b"},
      {0x88AB, "abcd"},       {0x88AC, "a,"},         {0x88AD, "-"},   {0x88AE, "\x83\x4a"},
      {0x8160, "~"},          {0x8169, "("},          {0x816A, ")"},   {0x839F, "A"},
      {0x8900, "\x89\x9f"}};
  static const unsigned others[] = {0x815B, 0x817C, 0x814A, 0x814B, 0x8342, 0x8343, 0x82A0, 0x8260};
  const RandomRules rules(rules_given);
  Random r(0x5eed000e);
  Converter converter;
  for (int round = 0; round < 900; ++round) {
    std::string text;
    unsigned lines = 1 + r.below(3);
    for (unsigned l = 0; l < lines; ++l) {
      unsigned characters = r.below(4) == 0 ? 500 + r.below(40) : r.below(200);
      unsigned replaced = r.below(9);  // in eight: 0 none, 8 all
      for (unsigned k = 0; k < characters; ++k) {
        unsigned pick = r.below(8);
        if (pick < replaced) {
          unsigned which = r.below(static_cast<unsigned>(rules_given.size()));
          put(text, which + 1 == rules_given.size() ? 0x8940 + r.below(60) : rules_given[which].first);
        } else if (pick == 7 && r.below(3) == 0) {
          if (r.below(3) == 0) text += static_cast<char>('a' + r.below(3));
          else put(text, others[r.below(8)]);
        } else {
          put(text, 0x8AA0 + r.below(60));
        }
      }
      if (r.below(2)) text += "\r\n";
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, random_options(r)));
  }
}

// Replacements holding a NUL byte among kanji packed with short ones: a
// NUL is a byte of the output like any other, though a lane that packs the
// outputs by their bytes' values would take it for none.
TEST(Differential, NulBytesInShortReplacementsAmongKanji) {
  const std::vector<std::pair<unsigned, std::string>> rules_given = {
      {0x889F, std::string("\0", 1)}, {0x88A0, std::string("a\0", 2)}, {0x88A1, std::string("\0+", 2)},
      {0x88A2, "+"},                  {0x88A3, "ab"}};
  const RandomRules rules(rules_given);
  Random r(0x5eed0010);
  Converter converter;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    unsigned characters = r.below(160);
    for (unsigned k = 0; k < characters; ++k) {
      put(text, r.below(3) == 0 ? 0x889F + r.below(5) : 0x8AA0 + r.below(60));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, random_options(r)));
  }
}

// Replacements with a hyphen first inside runs of kanji, which the run
// loops may apply where the character before is no katakana (behind one
// the hyphen becomes the long-vowel mark where inference is on): at every
// lane, behind a kanji, a katakana, the long-vowel mark, a hiragana, a
// kanji that a rule makes a katakana or a kanji, and another hyphen, before
// a plain kanji or one whose fate depends on what is before it, under
// every option.
TEST(Differential, HyphensFirstBehindEachKindOfCharacterInRuns) {
  static const char* const hyphens[] = {"-", "->", "-x", "-\x83\x4a", "--"};
  static const unsigned befores[] = {0x8AA0, 0x8342, 0x815B, 0x82A0, 0x889F, 0x88A0, 0x88A1};
  static const unsigned afters[] = {0x8AA1, 0x815B, 0x817C, 0x88A1, 0x8342};
  Random r(0x5eed0011);
  Converter converter;
  for (const char* hyphen : hyphens) {
    RandomRules rules({{0x88A1, hyphen}, {0x889F, "\x83\x4a"}, {0x88A0, "\x8a\xa0"}});
    for (unsigned lead_in = 0; lead_in < 70; ++lead_in) {
      for (unsigned before : befores) {
        for (unsigned after : afters) {
          std::string text;
          for (unsigned k = 0; k <= lead_in; ++k) put(text, 0x8A9F + k % 60);
          put(text, before);
          put(text, 0x88A1);
          put(text, after);
          for (unsigned k = 0; k < 40; ++k) put(text, 0x8AA0 + k % 60);
          SCOPED_TRACE(hex(hyphen) + " after " + std::to_string(lead_in) + " kanji");
          ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, random_options(r)));
        }
      }
    }
  }
}

// Replacements of more than one unit among mixed text, which the block
// step applies in its lanes as one unit where nothing inside them changes:
// katakana words ending in a kana that takes one mark or both, two kanji,
// ASCII around a kanji or behind one, long ones whose bytes go out behind
// the lanes (up to the most one word may put there, and one past it), and
// ones that must go the slower way (a letter beside a kanji, a comma, a
// merging mark, a minus behind a katakana, a long-vowel mark first). Each
// at every lane and around the line-length limit, behind every state (a
// letter, a pending comma, a kana that takes the marks, a hyphen), before
// every character whose fate depends on it (the marks, the long-vowel mark,
// the minus, a hyphen, a letter, a comma, a line end) or another word, and
// with rules for few lead bytes or many.
TEST(Differential, WordsInTheLanesOfTheBlocks) {
  std::string long_katakana, longest_kanji = "(";
  for (int k = 0; k < 19; ++k) put(long_katakana, 0x8341 + k % 20 * 2);
  for (int k = 0; k < 19; ++k) put(longest_kanji, 0x889F + k);
  const std::string words[] = {
      "(\x83\x4a", "\x83\x41\x83\x4a", "(\x83\x41\x83\x6e", "\x83\x5a\x83\x93\x83\x60",
      "\x83\x70\x81\x5b\x83\x6e", "\x96\xbe\x8e\xa1", "(\x8f\xe3)",
      "\x88\xa0)", " \x88\xa0\x83\x4a", "\x83\x81\x81\x5b\x83\x67\x83\x8b",
      "\x83\x70\x81\x5b\x83\x5a\x83\x93\x83\x67", "0123456789ab", "K.K.", "No.",
      long_katakana, long_katakana.substr(0, 32) + "ab" + "\x88\xa0\x83\x6e", longest_kanji,
      "x\x88\xa0", "\x88\xa0x", "x,y", "\x83\x4a\x81\x4a\x83\x41", "\x83\x41\x81\x7c",
      "\x81\x5b\x83\x41", "a-\x88\xa0"};
  static const char* const lead_ins[] = {"", "a", ",", "\xb6", "\x83\x6e", "-", " ", "\x88\x9f"};
  static const char* const followers[] = {"\x81\x4a", "\x81\x4b", "\xde", "\x81\x5b", "\x81\x7c", "-",
                                          ",", "a", "\x8a\xa0", "\x83\x41", "\r\n", nullptr, ""};
  static const char* const filler[] = {"a", "\x88\x9f", " ", "\x83\x41", "1", "\xb1", "\x81\x40"};
  Random r(0x5eed0010);
  Converter converter;
  for (const std::string& word : words) {
    for (bool many_leads : {false, true}) {
      std::vector<std::pair<unsigned, std::string>> given = {{0x8167, word}, {0x889A, word}, {0x8140, " "}};
      if (many_leads) {
        for (unsigned lead : {0x99, 0x9A, 0x9B, 0xE5, 0xE6, 0xE7, 0xE8}) given.emplace_back(lead << 8 | 0x40, "?");
      }
      RandomRules rules(given);
      for (unsigned before = 0; before < 1030; before = before == 140 ? 985 : before + 1) {
        for (int sample = 0; sample < 3; ++sample) {
          std::string text;
          while (text.size() < before) text += filler[r.below(7)];
          text += lead_ins[r.below(8)];
          unsigned source = r.below(2) ? 0x8167 : 0x889A;
          put(text, source);
          const char* follower = followers[r.below(13)];
          if (follower == nullptr) {
            put(text, source);
          } else {
            text += follower;
          }
          while (text.size() < before + 80 && r.below(8) != 0) text += filler[r.below(7)];
          SCOPED_TRACE(hex(word) + " after " + std::to_string(before) + " bytes");
          ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, random_options(r)));
        }
      }
    }
  }
}

// Inputs far larger than the reader's and the writer's buffers, with lines
// longer than the reader's buffer among them.
TEST(Differential, LargeInputsAcrossTheBuffers) {
  Random r(0x5eed0007);
  Converter converter;
  for (int round = 0; round < 6; ++round) {
    RandomRules rules(r);
    ConverterOptions options = random_options(r);
    std::string text;
    while (text.size() < 700000) {
      if (r.below(50) == 0) {
        std::string line;
        // Letters among the kanji: a piece cut in the wrong place moves a
        // space.
        while (line.size() < 300000) {
          if (r.below(3) == 0) line += 'a';
          else put(line, 0x889F + r.below(90));
        }
        text += line.substr(0, line.size() - r.below(2)) + "\r\n";
      } else {
        add_token(r, text, false);
      }
    }
    ASSERT_NO_FATAL_FAILURE(converter.check(text, rules, options));
  }
}

}  // namespace
}  // namespace tolvane
