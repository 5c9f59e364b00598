/*
 * Checks map_line() against written-out byte strings, then takes one line through mapping, voicing
 * merge and shaping. Every call to map_line() goes through map(), which sizes the buffer, guards
 * its end and turns the result back into a string. Rules come from definition text given to
 * RulesForTest, and an empty set shows the built-in conversions alone. The pipeline test hands
 * each stage's output to the next, so it depends on their order.
 */
#include "character_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_shaping.h"
#include "rules_for_test.h"
#include "sjis_chars.h"
#include "voicing_merge.h"

namespace tolvane {
namespace {

using namespace sjis;

std::string map(const std::string& in, const RulesForTest& rules) {
  // One byte more than the bound, filled with 0xEE: it shows a write past the end, and keeps the
  // buffer from being empty when the input is.
  std::vector<uint8_t> out(mapped_size_bound(in.size()) + 1, 0xEE);
  size_t n = map_line(reinterpret_cast<const uint8_t*>(in.data()), in.size(), rules.index(),
                      out.data());
  EXPECT_LE(n, mapped_size_bound(in.size()));
  EXPECT_EQ(out[mapped_size_bound(in.size())], 0xEE) << "wrote past its bound";
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// The text in `what` is printed with a failure, which tells the row, since EXPECT_EQ lets the loop
// go on.
struct MapCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(CharacterMapping, BuiltInConversionsWithoutRules) {
  // Strings holding a NUL are given with their length, as a plain literal would end there. "\x80"
  // "AB" is split because the hex escape would otherwise take A and B as further digits.
  const MapCase cases[] = {
      {"empty piece", "", ""},
      {"full-width letters and digits", kFullA + kFullZ + kFullSmallA + kFullSmallZ + kFull0 + kFull9,
       "AZaz09"},
      {"half-width kana and its sound mark stay apart", kHwKa + kHwDakuten, kKa + kDakuten},
      {"0xA0 becomes two spaces", "\xa0", "  "},
      {"control bytes pass", std::string("\t\r\n\x01\x7f", 5), std::string("\t\r\n\x01\x7f", 5)},
      {"a lead byte takes a line feed along", "\x88\n", "\x88\n"},
      {"0x80 is a lead byte here", "\x80" "AB", "\x80" "AB"},
      {"0xFD is a lead byte here", "\xfd" "AB", "\xfd" "AB"},
      {"a trail byte is never read as a lead byte", "\xfd\x82\x60", "\xfd\x82\x60"},
      {"a lone lead byte at the end is kept", "A\x88", "A\x88"},
      {"NUL is data", std::string("A\0B", 3), std::string("A\0B", 3)},
      {"a lead byte takes a NUL along", std::string("\x88\0" "B", 3), std::string("\x88\0" "B", 3)},
      {"other double-byte characters pass", kKan + kIdeoSpace, kKan + kIdeoSpace},
  };
  RulesForTest no_rules;
  for (const MapCase& c : cases) EXPECT_EQ(map(c.in, no_rules), c.out) << c.what;
}

TEST(CharacterMapping, EveryHalfWidthByteWidensToItsTableEntry) {
  RulesForTest no_rules;
  for (int b = 0xA0; b <= 0xDF; ++b) {
    std::string out = map(std::string(1, static_cast<char>(b)), no_rules);
    // Stops the test here on a wrong length, before out[0] is read.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), half_width_kana_table[b - 0xA0][0]);
  }
  EXPECT_EQ(map("\xb0", no_rules), kChoon);
  EXPECT_EQ(map("\xdf", no_rules), kHandakuten);
  EXPECT_EQ(map("\xdd", no_rules), "\x83\x93");  // ﾝ to ン
}

TEST(CharacterMapping, RulesReplaceDeleteAndFirstMatchWins) {
  RulesForTest rules(
      "/" + kIdeoSpace + "/ /\n"         // to an ASCII space
      "/" + kNakaguro + "//\n"           // deleted
      "/" + kCircled1 + "/(1)/\n"
      "/" + kCircled1 + "/one/\n"        // never used: the earlier line wins
      "/" + kFullA + "/x/\n"             // never used: letters are mapped first
      "/" + kKan + "/" + kHwKa + kFullA + "/\n");  // replacement is not mapped again
  const MapCase cases[] = {
      {"replaced", "a" + kIdeoSpace + "b", "a b"},
      {"deleted everywhere", kNakaguro + "x" + kNakaguro + kNakaguro, "x"},
      {"duplicate rule: first one", kCircled1, "(1)"},
      {"rule for a letter has no effect", kFullA, "A"},
      {"replacement written unchanged", kKan, kHwKa + kFullA},
      {"no rule for this character", kNo, kNo},
  };
  for (const MapCase& c : cases) EXPECT_EQ(map(c.in, rules), c.out) << c.what;
}

// Full-width letters and digits also begin with 0x82, yet come out as A and 0, because their
// built-in conversion goes before the rules.
TEST(CharacterMapping, OneByteSourceMatchesEveryCharacterWithThatLeadByte) {
  RulesForTest rules("/\x82/?/\n");
  EXPECT_EQ(map(kFullA + kNo + kHiraKa + kFull0 + kKan, rules), "A??0" + kKan);
}

// An odd size uses both terms of the bound: 511 characters of 39 bytes and 2 bytes for the
// half-width one make 19931. The sizes agree only while kMaxReplacement is 39.
TEST(CharacterMapping, LongestReplacementsAreNeverCut) {
  std::string replacement(39, 'r');
  RulesForTest rules("/" + kKan + "/" + replacement + "/\n");
  std::string in;
  for (int i = 0; i < 511; ++i) in += kKan;
  in += kHwKa;  // 1023 bytes
  std::string out = map(in, rules);
  EXPECT_EQ(out.size(), mapped_size_bound(1023));
  EXPECT_EQ(out.substr(out.size() - 2), kKa);
}

// The road of one line through all three stages, with no switches and no rules.
TEST(Pipeline, RoadOfOneLine) {
  RulesForTest no_rules;
  std::string in = kHwKa + kHwDakuten + kHwI + kHwTo + kHwDakuten + "\x82\x75\x82\x85\x82\x92" +
                   "\x82\x51" + kNo + kSetsu + kMei + "," + kHwTe + kHwSu + kHwTo + "-1\n";
  std::string mapped = map(in, no_rules);
  EXPECT_EQ(mapped, kKa + kDakuten + kI + kTo + kDakuten + "Ver2" + kNo + kSetsu + kMei + "," +
                        kTe + kSu + kTo + "-1\n");
  std::vector<uint8_t> line(mapped.begin(), mapped.end());
  // The merge works in place and returns the new length, so the resize drops the leftover tail:
  // two marks join their kana, and 30 bytes become 26.
  line.resize(merge_voicing_marks(line.data(), line.size()));
  EXPECT_EQ(std::string(line.begin(), line.end()),
            kGa + kI + kDo + "Ver2" + kNo + kSetsu + kMei + "," + kTe + kSu + kTo + "-1\n");
  // Sized from the merged line, which can grow again: here spaces are added and the hyphen becomes
  // a two-byte kChoon, giving 31 bytes from 26.
  std::vector<uint8_t> shaped(shaped_size_bound(line.size()));
  uint8_t* end = write_shaped_line(line.data(), line.size(), ConverterOptions{}, shaped.data());
  EXPECT_EQ(std::string(shaped.data(), end),
            kGa + kI + kDo + " Ver2 " + kNo + kSetsu + kMei + ", " + kTe + kSu + kTo + kChoon +
                " 1\n");
}

}  // namespace
}  // namespace tolvane
