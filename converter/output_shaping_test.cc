/*
 * Checks write_shaped_line on short byte strings, comparing the whole output with the expected
 * bytes. Each test walks a table of switches, input and output through shape(), which sets the
 * options, makes one call and checks the size bound. Every case is a fresh call, so no shaping
 * state passes from one row to the next.
 */
#include "output_shaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sjis_chars.h"

namespace tolvane {
namespace {

using namespace sjis;

// Each letter in `switches` turns one feature off; other letters are ignored, and an empty string
// leaves all shaping on.
std::string shape(const std::string& in, const char* switches = "") {
  ConverterOptions o;
  for (const char* s = switches; *s; ++s) {
    if (*s == 'd') o.opt_no_inference = true;
    if (*s == 'a') o.opt_no_ascii_space = true;
    if (*s == 'c') o.opt_no_comma_space = true;
  }
  // The spare byte keeps the buffer non-empty for empty input and lets a one-byte overrun reach
  // the check below.
  std::vector<uint8_t> out(shaped_size_bound(in.size()) + 1);
  uint8_t* end = write_shaped_line(reinterpret_cast<const uint8_t*>(in.data()), in.size(), o,
                                   out.data());
  EXPECT_LE(static_cast<size_t>(end - out.data()), shaped_size_bound(in.size()));
  // Built from a pointer range, so a NUL in the output does not end the string.
  return std::string(out.data(), end);
}

struct ShapeCase {
  const char* switches;
  std::string in;
  std::string out;
};

// "\xb6" "A" is split because A is a hex digit and would join the escape.
TEST(OutputShaping, SpacesBetweenAsciiAndDoubleByteText) {
  const ShapeCase cases[] = {
      {"", "", ""},
      {"", "A" + kKan, "A " + kKan},
      {"", kKan + "A", kKan + " A"},
      {"", kKan + "A" + kKan, kKan + " A " + kKan},
      {"a", "A" + kKan, "A" + kKan},
      {"a", kKan + "A" + kKan, kKan + "A" + kKan},
      {"", "A " + kKan, "A " + kKan},
      {"", kKan + "\rA", kKan + "A"},  // a carriage return is dropped and resets
      {"", "\xb6" "A", "\xb6" "A"},    // a half-width byte is a single byte here
      {"", "A\x80", "A\x80"},          // 0x80 is no lead byte here
      {"", "A\x88\n" "B", "A \x88\n B"},  // lead byte and line feed form one character
      {"", "A\x88", "A \x88"},         // a character cut by the end of the piece
      {"a", "A\x88", "A\x88"},
      {"", std::string("A\0", 2) + kKan, std::string("A\0", 2) + kKan},  // NUL is a plain byte
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(shape(c.in, c.switches), c.out) << c.in;
}

// A comma leaves the state alone, so "A," before a kanji gets two spaces: one for the comma, one
// for the change of text.
TEST(OutputShaping, CommaGetsASpaceButKeepsTheState) {
  const ShapeCase cases[] = {
      {"", "A,B", "A, B"},
      {"", "A, B", "A, B"},
      {"c", "A,B", "A,B"},
      {"", "1,000", "1, 000"},
      {"", "A,\n", "A, \n"},
      {"", "A,", "A, "},
      {"", "A," + kKan, "A,  " + kKan},
      {"c", "A," + kKan, "A, " + kKan},
      {"", kKan + ",A", kKan + ",  A"},
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(shape(c.in, c.switches), c.out) << c.in;
}

// Katakana is looked up in the input bytes just before the mark. In カ-- the second hyphen follows
// a hyphen there, not the ー written for it, so it stays.
TEST(OutputShaping, RepairsLongVowelMarksAndHyphens) {
  const ShapeCase cases[] = {
      {"", "A" + kChoon, "A-"},
      {"", "A" + kChoon + kChoon, "A-" + kChoon},
      {"", "1" + kChoon + "2", "1-2"},
      {"d", "A" + kChoon, "A " + kChoon},
      {"", kKa + "-", kKa + kChoon},
      {"", kKa + kMinus, kKa + kChoon},
      {"", kA + "-1", kA + kChoon + " 1"},
      {"d", kKa + "-", kKa + "-"},
      {"d", kKa + kMinus, kKa + kMinus},
      {"d", kA + "-1", kA + "-1"},
      {"", kKan + "-", kKan + "-"},
      {"", kKa + " -", kKa + " -"},
      {"", kChoon, kChoon},
      {"", kKa + "--", kKa + kChoon + "-"},
      {"", kKa + kMinus + kMinus, kKa + kChoon + kMinus},
      {"", "A" + kMinus, "A " + kMinus},
      {"", kKa + "," + "-", kKa + ", -"},
      {"", "\x83\x96-", "\x83\x96" + kChoon},  // ヶ ends the katakana range
      {"", "\x83\x97-", "\x83\x97-"},
      {"", kKa + "\x83", kKa + "\x83"},         // a cut character after katakana
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(shape(c.in, c.switches), c.out) << c.in;
}

}  // namespace
}  // namespace tolvane
