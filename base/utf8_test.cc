/*
 * Checks the UTF-8 functions from three sides: a table of single sequences for decode(), a round
 * trip through encode() and decode(), and a table of whole buffers for is_well_formed(). The
 * tables spell out their expected values, so they can catch a mistake that encode() and decode()
 * share and the round trip would miss.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::utf8 {
namespace {

Decoded decode_string(const std::string& s) {
  return decode(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(Utf8, DecodesEachLengthAndRefusesWhatTheStandardRulesOut) {
  struct Case {
    // decode_string() receives this as a std::string that ends at the first zero byte, so no case
    // here can contain one.
    const char* bytes;
    Sequence kind;
    int length;
    uint32_t code_point;
  } cases[] = {
      {"A", Sequence::complete, 1, 0x41},
      {"\xC3\xA9", Sequence::complete, 2, 0xE9},              // e acute
      {"\xE3\x82\xA2", Sequence::complete, 3, 0x30A2},        // katakana a
      {"\xF0\x9F\x98\x80", Sequence::complete, 4, 0x1F600},   // an emoji
      {"\xEF\xBB\xBF", Sequence::complete, 3, 0xFEFF},        // the byte order mark
      {"\xF4\x8F\xBF\xBF", Sequence::complete, 4, 0x10FFFF},  // the last code point
      {"\xC0\xAF", Sequence::ill_formed, 0, 0},               // overlong "/"
      {"\xE0\x80\xAF", Sequence::ill_formed, 0, 0},           // overlong, three bytes
      {"\xED\xA0\x80", Sequence::ill_formed, 0, 0},           // a surrogate
      {"\xF4\x90\x80\x80", Sequence::ill_formed, 0, 0},       // above U+10FFFF
      {"\xF5\x80\x80\x80", Sequence::ill_formed, 0, 0},
      {"\x82\xA0", Sequence::ill_formed, 0, 0},               // Shift-JIS hiragana a
      {"\xE3\x82" "A", Sequence::ill_formed, 0, 0},
      {"\xE3\x82", Sequence::incomplete, 0, 0},
      {"\xF0\x9F\x98", Sequence::incomplete, 0, 0},
  };
  for (const Case& c : cases) {
    Decoded d = decode_string(c.bytes);
    EXPECT_EQ(d.kind, c.kind) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    if (c.kind == Sequence::complete) {
      EXPECT_EQ(d.code_point, c.code_point) << c.bytes;
    }
  }
}

TEST(Utf8, EncodeGivesBackWhatDecodeRead) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates must be skipped: encode() would write 0xD800 as ED A0 80, which decode() refuses.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    uint8_t bytes[4];
    int n = encode(cp, bytes);
    Decoded d = decode(bytes, static_cast<size_t>(n));
    // ASSERT stops at the first mismatch, where EXPECT could report over a million.
    ASSERT_EQ(d.kind, Sequence::complete) << cp;
    ASSERT_EQ(d.length, n) << cp;
    ASSERT_EQ(d.code_point, cp);
  }
}

TEST(Utf8, WellFormedTextAndItsLongSequences) {
  struct Case {
    // A std::string rather than a pointer, so that the last case can hold a zero byte between its
    // two katakana, 7 bytes in all.
    std::string bytes;
    bool well_formed;
    bool long_sequence;
  } cases[] = {
      {"plain ASCII\r\n", true, false},
      {"caf\xC3\xA9", true, false},
      {"\xE3\x82\xA2\xE3\x82\xA4", true, true},
      {"x\xF0\x9F\x98\x80", true, true},
      {"\xE3\x82\xA2\xE3\x82", true, true},  // the buffer ends inside a character
      {"\xB6\xDE\xCA\xDF", false, false},    // Shift-JIS half-width kana
      {"\xC2\xA1\xDF\xBF", true, false},     // half-width kana that happen to pair up
      {"\x83\x41\x83\x43", false, false},    // Shift-JIS katakana
      {std::string("\xE3\x82\xA2\0\xE3\x82\xA2", 7), true, true},
  };
  for (const Case& c : cases) {
    // Starts true so that a call that fails to clear the flag is caught by the cases expecting
    // false.
    bool long_sequence = true;
    bool ok = is_well_formed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                             &long_sequence);
    EXPECT_EQ(ok, c.well_formed) << c.bytes;
    // On ill-formed bytes the scan stops early, and the flag tells only about the characters
    // before them.
    if (ok) {
      EXPECT_EQ(long_sequence, c.long_sequence) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace tolvane::utf8
