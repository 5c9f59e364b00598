#include "sjis.h"

#include <gtest/gtest.h>

#include "cp932.h"

namespace {

using tolvane::cp932::decode_double;
namespace sjis = tolvane::sjis;

// The named codes and ranges are checked against what the characters are, so
// that a wrong constant cannot hide behind a test written from the same one.
TEST(Sjis, NamedCodesAreTheCharactersTheirNamesSay) {
  struct Case {
    uint8_t trail;
    uint32_t code_point;
  } cases[] = {
      {sjis::kVoicedMarkTrail, 0x309B},      // ゛
      {sjis::kSemiVoicedMarkTrail, 0x309C},  // ゜
      {sjis::kLongVowelTrail, 0x30FC},       // ー
      {sjis::kFullWidthMinusTrail, 0xFF0D},  // －
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_double(sjis::kSymbolLead, c.trail), c.code_point) << std::hex << +c.trail;
  }
  EXPECT_EQ(sjis::kLongVowel, sjis::code_of(sjis::kSymbolLead, sjis::kLongVowelTrail));
  EXPECT_EQ(sjis::kFullWidthMinus, sjis::code_of(sjis::kSymbolLead, sjis::kFullWidthMinusTrail));
}

TEST(Sjis, FullWidthLettersAndDigitsAreExactlyThoseOfTheirRow) {
  for (int t = 0x40; t <= 0xFC; ++t) {
    uint32_t cp = decode_double(sjis::kFullWidthLatinLead, static_cast<uint8_t>(t));
    bool alnum = (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) ||
                 (cp >= 0xFF41 && cp <= 0xFF5A);
    uint8_t expected = alnum ? static_cast<uint8_t>(cp - 0xFEE0) : 0;
    EXPECT_EQ(sjis::full_width_to_ascii(static_cast<uint8_t>(t)), expected) << std::hex << t;
  }
}

TEST(Sjis, KatakanaRangeHoldsTheFullWidthKatakanaOnly) {
  for (unsigned code = 0x8300; code <= 0x84FF; ++code) {
    uint32_t cp = decode_double(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    if (cp == tolvane::cp932::kNoChar) continue;  // 0x837F, a hole inside the range
    EXPECT_EQ(sjis::is_katakana(code), cp >= 0x30A1 && cp <= 0x30F6) << std::hex << code;
  }
}

// The three lead-byte tests differ on purpose; this pins where.
TEST(Sjis, LeadByteTestsDifferOnlyWhereTheStagesDo) {
  for (int i = 0; i < 256; ++i) {
    auto b = static_cast<uint8_t>(i);
    EXPECT_EQ(sjis::is_merge_lead(b), i >= 0x80) << i;
    EXPECT_EQ(sjis::is_mapping_lead(b), i >= 0x80 && !(i >= 0xA0 && i <= 0xDF)) << i;
    EXPECT_EQ(sjis::is_lead_byte(b), (i >= 0x81 && i <= 0x9F) || (i >= 0xE0 && i <= 0xFC)) << i;
    if (sjis::is_lead_byte(b)) {
      EXPECT_TRUE(sjis::is_mapping_lead(b));
      EXPECT_TRUE(sjis::is_merge_lead(b));
    }
  }
}

}  // namespace
