#include "patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern_match_reference.h"

namespace tolvane {
namespace {

std::string compile(const std::string& source, Charset charset = Charset::shift_jis) {
  std::string out(source.size() + 2, '\xee');
  size_t size = 0;
  EXPECT_EQ(compile_pattern(source.c_str(), &out[0], &size, charset), nullptr) << source;
  EXPECT_EQ(out[size], '\0') << source;
  out.resize(size);
  return out;
}

// The text of the fault that refuses `source`, or "" when it compiles.
std::string compile_fault(const std::string& source) {
  std::string out(source.size() + 2, '\xee');
  size_t size = 0;
  Fault fault = compile_pattern(source.c_str(), &out[0], &size);
  return fault != nullptr ? fault->shift_jis : "";
}

bool matched(const char* name, const std::string& p, Charset charset = Charset::shift_jis) {
  bool result = false;
  EXPECT_EQ(match_pattern(name, p.c_str(), p.size(), &result, charset), nullptr) << name;
  return result;
}

// Compiled and upper-cased, as the expansion hands components over.
std::string prepared(const std::string& source, Charset charset = Charset::shift_jis) {
  std::string p = compile(source, charset);
  upcase_pattern(&p[0], p.size(), charset);
  return p;
}

bool matches(const std::string& name, const std::string& source,
             Charset charset = Charset::shift_jis) {
  return matched(name.c_str(), prepared(source, charset), charset);
}

// The text of the fault that ends the match, or "" when it runs through.
std::string match_fault(const std::string& name, const std::string& source) {
  std::string p = prepared(source);
  bool result;
  Fault fault = match_pattern(name.c_str(), p.c_str(), p.size(), &result);
  return fault != nullptr ? fault->shift_jis : "";
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST(Patterns, CompileToTheirCodeBytes) {
  const struct {
    std::string source;
    std::string compiled;
  } cases[] = {
      {"a*[^x-z]?.c", bytes({0x61, 0x01, 0x04, 0x03, 0x05, 0x78, 0x7A, 0x02, 0x2E, 0x63})},
      {"a/b\\c", "a\\b\\c"},
      {"[/]", bytes({0x03, 1, '/'})},
      // Quotes: two hex digits give a byte of 0x20 or more, else one byte.
      {"'2a.txt", "*.txt"},
      {"'*'?''", "*?'"},
      {"'0a", "0a"},
      {"'7E'4g'4", "~4g4"},
      {"ab'", "ab"},
      {"'[x]", "[x]"},
      // Sets, ranges, and the places where "-" is literal.
      {"[a-cx]", bytes({0x03, 4, 0x05, 'a', 'c', 'x'})},
      {"[!x]", bytes({0x03, 2, '!', 'x'})},
      {"[-a][^-a][a-]", bytes({0x03, 2, '-', 'a', 0x04, 2, '-', 'a', 0x03, 2, 'a', '-'})},
      {"[a--]", bytes({0x03, 3, 0x05, 'a', '-'})},
      {"[^^-a]", bytes({0x04, 3, 0x05, '^', 'a'})},
      {"[z-a]", bytes({0x03, 3, 0x05, 'z', 'a'})},
      {"[a-'7a]", bytes({0x03, 3, 0x05, 'a', 'z'})},
      {"[']]]", bytes({0x03, 1, ']', ']'})},
      {"[[]", bytes({0x03, 1, '['})},
      // Empty sets keep a count byte of 0 inside the pattern.
      {"[]x[^]", bytes({0x03, 0, 'x', 0x04, 0})},
      // A pattern may end inside a set: the set holds what was read.
      {"[", bytes({0x03, 0})},
      {"x[ab", bytes({'x', 0x03, 2, 'a', 'b'})},
      {"[a'", bytes({0x03, 1, 'a'})},
      {"[a-", bytes({0x03, 2, 0x05, 'a'})},
      // Double-byte characters are copied whole, whatever their second byte.
      {"\x83\x5c*\x83[", bytes({0x83, 0x5c, 0x01, 0x83, 0x5b})},
      {"x\x81", "x\x81"},
      // A quoted control byte is not refused; it becomes a code.
      {"'\x07[x'\x01]", bytes({0x07, 0x03, 2, 'x', 0x01})},
      // Inside a set a control byte is only refused once a match reaches it.
      {"[\t]", bytes({0x03, 1, '\t'})},
  };
  for (const auto& c : cases) EXPECT_EQ(compile(c.source), c.compiled) << c.source;
}

TEST(Patterns, SetsHoldUpTo255MemberBytes) {
  EXPECT_EQ(compile("[" + std::string(255, 'b') + "]"),
            bytes({0x03, 0xFF}) + std::string(255, 'b'));
  std::string ranges;
  for (int i = 0; i < 85; ++i) ranges += "a-z";
  EXPECT_EQ(static_cast<uint8_t>(compile("[" + ranges + "]")[1]), 255);
}

TEST(Patterns, HasWildcardSeesEveryCode) {
  EXPECT_FALSE(has_wildcard(compile("abc.txt").c_str()));
  EXPECT_FALSE(has_wildcard(compile("'2a'3f'5b").c_str()));
  EXPECT_TRUE(has_wildcard(compile("abc*").c_str()));
  EXPECT_TRUE(has_wildcard(compile("a?").c_str()));
  EXPECT_TRUE(has_wildcard(compile("[]").c_str()));
}

TEST(Patterns, UpcasingFoldsLettersOnly) {
  // Literals, set members and range ends fold; codes, the count (100 is the
  // letter d) and the trail byte of a double-byte character do not.
  std::string members(97, 'q');
  std::string folded = prepared("ab*[a-c" + members + "]\x83\x61'62");
  EXPECT_EQ(folded, "AB" + bytes({0x01, 0x03, 100, 0x05, 'A', 'C'}) + std::string(97, 'Q') +
                        "\x83\x61" "B");
}

TEST(Patterns, MatchNames) {
  const struct {
    const char* name;
    std::string pattern;
    bool expected;
  } cases[] = {
      {"A", "a*", true},
      {"FOO.C", "*.*", true},
      {"README", "*.*", false},
      {"A", "a?", false},
      {"\x83\x4a", "?", true},  // a double-byte character is one character
      {"\x83\x4a", "??", false},
      {"X", "[a-cx]", true},
      {"AB", "[^a]b", false},
      {"CB", "[^a][b]", true},  // only its own code negates a set
      {"!", "[!x]", true},
      {"Y", "[!x]", false},
      {"-", "[-a]", true},
      {"-", "[^-a]", false},
      {"-", "[a-]", true},
      {"M", "[z-a]", false},
      {"A", "[]", false},
      {"A", "[^]", true},
      {"AB", "[^]", false},
      {"AB", "[^]b", true},
      {"\x83\x4a", "[ab]", false},
      {"\x83\x4a" "x", "[^ab]x", true},
      {"*.txt", "'2a.txt", true},
      {"a.txt", "'2a.txt", false},
      {"0a", "'0a", true},
      // Letters match without regard to case, set members included.
      {"foo.c", "*.C", true},
      {"FOO.C", "*.c", true},
      {"apple.txt", "[a-c]*.txt", true},
      {"Apple.TXT", "[a-c]*.txt", true},
      {"dog.txt", "[a-c]*.txt", false},
      {"c", "[C]", true},
      // Double-byte characters compare exactly, never folded.
      {"\x83\x5c.txt", "\x83\x5c*", true},
      {"\x83\x7c", "\x83\x5c", false},
      {"\x82\x81", "\x82\xa1", false},
      {"\x81", "\x81", true},  // a lead byte at the end is one byte
      // Codes written through quotes act as codes.
      {"anything", "'\x01", true},
      {"xy", "x'\x02", true},
      {"", "*", true},
      {"abcabd", "*ab?", true},
      {"abcab", "*ab?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.name, c.pattern), c.expected) << c.name << " / " << c.pattern;
  }
}

// UTF-8 characters, written as escapes.
const std::string kNichi = "\xe6\x97\xa5";  // 日 U+65E5
const std::string kTsuki = "\xe6\x9c\x88";  // 月 U+6708
const std::string kHon = "\xe6\x9c\xac";    // 本
const std::string kGo = "\xe8\xaa\x9e";     // 語, ending in 0x9E, a Shift-JIS lead byte
const std::string kHyou = "\xe8\xa1\xa8";   // 表
const std::string kHi = "\xe7\x81\xab";     // 火 U+706B
const std::string kSoftware = "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88";  // ソフト
const std::string kA = "\xe3\x81\x82";      // あ U+3042
const std::string kN = "\xe3\x82\x93";      // ん U+3093
const std::string kKa = "\xe3\x81\x8b";     // か U+304B
const std::string kKatakanaKa = "\xe3\x82\xab";  // カ U+30AB

TEST(PatternsUtf8, SetMembersAndRangeEndsAreWholeCharacters) {
  const Charset u = Charset::utf8;
  EXPECT_EQ(compile("[" + kNichi + kTsuki + "]*.txt", u),
            bytes({0x03, 6}) + kNichi + kTsuki + bytes({0x01}) + ".txt");
  EXPECT_EQ(compile("[" + kA + "-" + kN + "x]", u), bytes({0x03, 8, 0x05}) + kA + kN + "x");
  EXPECT_EQ(compile("[a-" + kN + "]", u), bytes({0x03, 5, 0x05, 'a'}) + kN);
  // A quote before a character takes all of it.
  EXPECT_EQ(compile("'" + kNichi + "[" + kA + "-'" + kN + "]", u),
            kNichi + bytes({0x03, 7, 0x05}) + kA + kN);
  // Bytes that begin no character are members of their own; no error.
  EXPECT_EQ(compile("[\x83\x5c]", u), bytes({0x03, 2, 0x83, 0x5c}));
  // Only "/" and "\\" bytes separate, and every trail byte stays as it is.
  EXPECT_EQ(compile(kGo + "/" + kHon + "\\*", u), kGo + "\\" + kHon + "\\" + bytes({0x01}));
  // Limits stay in bytes: 85 characters of three bytes fill a set.
  std::string many;
  for (int i = 0; i < 85; ++i) many += kNichi;
  EXPECT_EQ(static_cast<uint8_t>(compile("[" + many + "]", u)[1]), 255);
  // Under Shift-JIS the same bytes are read in pairs, as they always were.
  EXPECT_EQ(compile(kGo + ".t", Charset::shift_jis), kGo + ".t");
}

TEST(PatternsUtf8, UpcasingFoldsAsciiLettersOnly) {
  EXPECT_EQ(prepared("ab[a-c" + kNichi + "]" + kSoftware + "x", Charset::utf8),
            "AB" + bytes({0x03, 6, 0x05, 'A', 'C'}) + kNichi + kSoftware + "X");
}

TEST(PatternsUtf8, MatchNamesCharacterByCharacter) {
  const struct {
    std::string name;
    std::string pattern;
    bool expected;
  } cases[] = {
      {kNichi + kHon + kGo + ".txt", "*.txt", true},  // the 0x9E does not take the "."
      {kNichi + kHon + kGo + ".txt", kNichi + "*", true},
      {kHyou + ".txt", "?.txt", true},  // "?" is the whole three-byte character
      {kHyou + ".txt", "??.txt", false},
      {kHyou + ".txt", "???.txt", false},
      {kSoftware + ".TXT", "*.txt", true},  // mixed case: ASCII letters fold
      {kSoftware + ".TXT", kSoftware + ".Txt", true},
      {"Memo" + kNichi + ".txt", "m*" + kNichi + "*.TXT", true},
      {kNichi + kTsuki + ".txt", "[" + kNichi + kTsuki + "]*.txt", true},
      {kTsuki + ".txt", "[" + kNichi + kTsuki + "]*.txt", true},
      {kHi + ".txt", "[" + kNichi + kTsuki + "]*.txt", false},
      {kTsuki + "x", "[^" + kNichi + "]x", true},
      {kNichi + "x", "[^" + kNichi + "]x", false},
      {kKa + ".txt", "[" + kA + "-" + kN + "].txt", true},  // ranges by code point
      {kKatakanaKa + ".txt", "[" + kA + "-" + kN + "].txt", false},
      {"apple.txt", "[a-c]*.txt", true},
      {"Apple.TXT", "[a-c]*.txt", true},
      {"\x80.txt", "?.txt", true},  // a byte that begins no character is one
      {"\xe6\x97.txt", "??.txt", true},  // a cut character: two bytes of their own
      {kNichi + "x", "\xe6*", false},     // a lone byte is not the character it begins
      {"\x80", "[^a]", true},
      {"\x80", "[" + kA + "-" + kN + "]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.name, c.pattern, Charset::utf8), c.expected) << c.name << " / " << c.pattern;
  }
  // The same name walked as Shift-JIS loses its "." into a pair, as reported.
  EXPECT_FALSE(matches(kNichi + kHon + kGo + ".txt", "*.txt", Charset::shift_jis));
}

TEST(Patterns, ManyStarsAgainstALongNameFinishWithTheRightAnswer) {
  std::string a255(255, 'a');
  EXPECT_FALSE(matches(a255, "*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(matches(std::string(254, 'a') + "b", "*a*a*a*a*a*a*a*a*b"));
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*?";
  EXPECT_FALSE(matches(a255, stars + "b"));
  EXPECT_TRUE(matches(a255, stars + "a"));
}

TEST(Patterns, SetsRunningPastTheComponentAreCutAtItsEnd) {
  // A quoted SET code takes the next byte as its count; what the count claims
  // beyond the end of the component is not there.
  std::string p = bytes({0x03, 'b', 'X'});
  EXPECT_TRUE(matched("X", p));
  EXPECT_FALSE(matched("Y", p));
  // A range whose ends lie past the end contains nothing.
  p = bytes({0x03, 2, 'X', 0x05});
  EXPECT_FALSE(matched("Y", p));
  EXPECT_TRUE(matched("X", p));
}

TEST(Patterns, CompileErrorsAreReturned) {
  const struct {
    std::string source;
    std::string fault;
  } cases[] = {
      {"ab\x01" "c", "Invalid character in string"},
      {"[a\x83\x4a]", "kanji cannot be used in [..]"},
      {"[" + std::string(256, 'b') + "]", "too many characters in [..] (255 at most)"},
      {"[" + std::string(254, 'b') + "a-z]", "too many characters in [..] (255 at most)"},
      {"[" + std::string(255, 'b') + "]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_fault(c.source), c.fault) << c.source;
}

TEST(Patterns, StrayCodesEndTheMatchWhenReached) {
  EXPECT_EQ(match_fault("b", "[a'\x07]"), "in set");
  EXPECT_EQ(match_fault("b", "[\t]"), "in set");
  EXPECT_EQ(match_fault("ab", "*'\x07"), "internal");
  // Not reached: a member before it contains the byte, the name is a
  // double-byte character, or a literal fails first.
  EXPECT_TRUE(matches("a", "[a'\x07]"));
  EXPECT_FALSE(matches("\x83\x4a", "[a'\x07]"));
  EXPECT_FALSE(matches("b", "a'\x07"));
}

// Random patterns and names over a small alphabet that is rich in the
// language's special characters, compared with the plain recursion.
class RandomPatterns {
 public:
  explicit RandomPatterns(unsigned seed) : rng_(seed) {}

  std::string pattern() {
    std::string s;
    int tokens = pick(9);
    for (int i = 0; i < tokens; ++i) {
      switch (pick(12)) {
        case 0:
        case 1:
          s += '*';
          break;
        case 2:
          s += '?';
          break;
        case 3:
          if (!set(&s)) return s;  // an unclosed set ends the pattern
          break;
        case 4:
          s += from({"'2a", "'5d", "'01", "''", "'[", "'*", "'a", "'"});
          if (s.back() == '\'') return s;
          break;
        case 5:
          s += from({"\x83\x4a", "\x83\x5c", "\xb1"});
          break;
        default:
          s += pick(3) != 0 ? from({"a", "b", "A", "B"}) : from({".", "-", "^", "]"});
      }
    }
    if (pick(10) == 0) s += '\x81';  // a lone lead byte at the end
    return s;
  }

  // A pattern made from a name so that it often matches it: characters kept,
  // replaced by "?", "*" or a set, and now and then a random piece put in.
  std::string pattern_for(const std::string& name) {
    std::string s;
    for (size_t i = 0; i < name.size();) {
      bool wide = tolvane::starts_double_byte(name.c_str() + i);
      std::string c = name.substr(i, wide ? 2 : 1);
      i += c.size();
      bool special = !wide && std::string("*?['/\\]-^").find(c[0]) != std::string::npos;
      switch (pick(wide ? 4 : 6)) {
        case 0:
          s += '?';
          break;
        case 1:
          s += '*';
          if (pick(2) == 0 && i < name.size()) i += tolvane::starts_double_byte(name.c_str() + i) ? 2 : 1;
          break;
        case 2:
          if (pick(4) == 0) s += from({"*", "?", "[ab]", "'2a", "a*b", "[^-]", "\x83\x4a"});
          s += wide ? c : (special ? "'" + c : c);
          break;
        case 3:
          s += wide ? "[^ab]" : "[^" + std::string(c == "b" || c == "B" ? "a" : "b") + "]";
          break;
        case 4:
          s += "[b" + (special ? "'" + c : c) + "-]";
          break;
        default:
          s += special ? "'" + c : c;
      }
    }
    return s;
  }

  std::string name() {
    std::string s;
    int chars = pick(11);
    for (int i = 0; i < chars; ++i) {
      s += pick(3) != 0 ? from({"a", "b", "A", "B"})
                        : from({".", "-", "^", "]", "*", "[", "\x83\x4a", "\x83\x5c", "\xb1"});
    }
    return s;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string from(std::initializer_list<const char*> choices) {
    return choices.begin()[pick(static_cast<int>(choices.size()))];
  }

  // Returns false when the set was left open (the pattern must end there).
  bool set(std::string* s) {
    *s += pick(3) == 0 ? "[^" : "[";
    int members = pick(6);
    // Every quote in a set is a whole sequence, so the set ends where the
    // generator says (a double-byte character inside one would be refused).
    for (int i = 0; i < members; ++i) *s += from({"a", "b", "A", "-", "^", "[", "''", "']", "'62"});
    if (pick(8) == 0) return false;
    *s += ']';
    return true;
  }

  std::mt19937 rng_;
};

TEST(Patterns, BoundedMatcherAgreesWithThePlainRecursion) {
  RandomPatterns random(20240418);
  int agreed = 0;
  int matched = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string name = random.name();
    std::string source = i % 2 == 0 ? random.pattern() : random.pattern_for(name);
    std::string p = prepared(source);
    bool expected = false;
    bool got = false;
    Fault expected_fault = reference::match_pattern(name.c_str(), p.c_str(), &expected);
    Fault got_fault = match_pattern(name.c_str(), p.c_str(), p.size(), &got);
    ASSERT_EQ(got_fault, expected_fault) << "name \"" << name << "\" pattern \"" << source << "\"";
    ASSERT_EQ(got, expected) << "name \"" << name << "\" pattern \"" << source << "\"";
    ++agreed;
    matched += got;
  }
  // The comparison means something only if both answers are common.
  EXPECT_GT(matched, agreed / 10);
  EXPECT_LT(matched, agreed - agreed / 10);
}


// Random UTF-8 names, and patterns either random or made from the name, with
// characters of one, two (cut) and three bytes, lone bytes, sets and ranges.
TEST(PatternsUtf8, BoundedMatcherAgreesWithThePlainRecursion) {
  std::mt19937 rng(20261220);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<std::string> chars = {"a", "b", "A", ".", "-", kNichi, kTsuki, kA,
                                          kN,  kKa, "\x80", "\xe6", "\xe6\x97"};
  const std::vector<std::string> pieces = {
      "*", "?", "[a" + kNichi + "]", "[^" + kA + "-" + kN + "]", "[" + kNichi + "-" + kTsuki + "b]",
      "'" + kNichi, "[\xe6]", "[^\x80]", "['80-'ff]", "[a-" + kKa + "]"};
  int matched = 0;
  const int kRounds = 100000;
  for (int i = 0; i < kRounds; ++i) {
    std::vector<std::string> name_chars(pick(8));
    for (std::string& c : name_chars) c = chars[pick(chars.size())];
    std::string name;
    for (const std::string& c : name_chars) name += c;
    std::string source;
    if (i % 2 == 0) {
      for (size_t k = pick(6); k > 0; --k) {
        source += pick(2) == 0 ? pieces[pick(pieces.size())] : chars[pick(chars.size())];
      }
    } else {
      for (const std::string& c : name_chars) {
        size_t how = pick(5);
        source += how == 0 ? "?" : how == 1 ? "*" : how == 2 ? pieces[pick(pieces.size())] : c;
      }
    }
    std::string p = prepared(source, Charset::utf8);
    bool expected = false;
    bool got = false;
    Fault expected_fault = reference::match_pattern_utf8(name.c_str(), p.c_str(), &expected);
    Fault got_fault = match_pattern(name.c_str(), p.c_str(), p.size(), &got, Charset::utf8);
    ASSERT_EQ(got_fault, expected_fault) << "name \"" << name << "\" pattern \"" << source << "\"";
    ASSERT_EQ(got, expected) << "name \"" << name << "\" pattern \"" << source << "\"";
    matched += got;
  }
  EXPECT_GT(matched, kRounds / 10);
  EXPECT_LT(matched, kRounds - kRounds / 10);
}

}  // namespace
}  // namespace tolvane
