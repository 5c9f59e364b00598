#include "voicing_merge.h"

#include <gtest/gtest.h>

#include <string>

#include "sjis_chars.h"

namespace tolvane {
namespace {

using namespace sjis;

std::string merge(std::string line) {
  auto* p = reinterpret_cast<uint8_t*>(line.data());
  line.resize(merge_voicing_marks(p, line.size()));
  return line;
}

TEST(VoicingMerge, MergesOnlyIntoKanaThatTakeTheMark) {
  const struct {
    std::string in, out;
  } cases[] = {
      {kKa + kDakuten, kGa},
      {kHa + kDakuten, kBa},
      {kHa + kHandakuten, kPa},
      {kHo + kHandakuten, kPo},
      {"\x83\x63" + kDakuten, "\x83\x64"},  // ツ to ヅ (ッ 0x8362 lies between)
      {"\x83\x62" + kDakuten, "\x83\x62" + kDakuten},  // ッ takes no mark
      {kKa + kHandakuten, kKa + kHandakuten},
      {kU + kDakuten, kU + kDakuten},  // no ヴ
      {kHiraKa + kDakuten, kHiraKa + kDakuten},
      {kGa + kDakuten, kGa + kDakuten},
      {kKa + kDakuten + kDakuten, kGa + kDakuten},  // a merged mark is no kana
      {kDakuten + kKa, kDakuten + kKa},
      {"A" + kDakuten, "A" + kDakuten},
      {"x" + kKa + kDakuten + "y" + kHa + kHandakuten + "\n", "x" + kGa + "y" + kPa + "\n"},
      {"plain ascii\n", "plain ascii\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge(c.in), c.out) << c.in;
}

TEST(VoicingMerge, EveryByteFrom0x80UpStartsATwoByteCharacter) {
  // A half-width byte from a rule's replacement takes the next byte along, so
  // a kana code straddling it is never seen.
  EXPECT_EQ(merge("\xb6\x83\x4a" + kDakuten), "\xb6\x83\x4a" + kDakuten);
  // 0x83 here is the trail of 0xB6, and 0x4A the start of the next character.
  EXPECT_EQ(merge("\xb6\x83" + kKa + kDakuten), "\xb6\x83" + kGa);
}

TEST(VoicingMerge, KeepsALoneByteAtTheEndAndNulBytes) {
  EXPECT_EQ(merge(kKa + "\x81"), kKa + "\x81");
  EXPECT_EQ(merge(std::string("\0", 1) + kKa + kDakuten), std::string("\0", 1) + kGa);
  EXPECT_EQ(merge(""), "");
}

}  // namespace
}  // namespace tolvane
