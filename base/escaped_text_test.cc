#include "escaped_text.h"

#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace tolvane {
namespace {

std::string to_utf8(const std::string& sjis) {
  std::string out;
  append_cp932_as_utf8(sjis, &out);
  return out;
}

std::string to_cp932(const std::string& text) {
  std::string out;
  append_utf8_as_cp932(text, &out);
  return out;
}

TEST(EscapedText, Cp932DecodesAndEscapesWhatItLacks) {
  const struct {
    std::string sjis;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"a\\~\n", "a\\~\n"},
      {"\x93\xfa\x96\x7b\x8c\xea", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},  // 日本語
      {"\xb6\xde", "\xef\xbd\xb6\xef\xbe\x9e"},                              // ｶﾞ
      {"\x87\x40", "\xe2\x91\xa0"},                    // ① (NEC row 13, in CP932)
      {"\x86\xa2", "<86A2>"},                          // a PC-98 code: one code
      {"x\x85\x40y", "x<8540>y"},
      {"\x80\xa0\xfd\xfe\xff", "<80><A0><FD><FE><FF>"},
      {"\x82", "<82>"},                                // a lead byte at the end
      {"\x82\n", "<82>\n"},                            // no valid trail byte
      {"\x82\x7f\x82\xa0", "<82>\x7f\xe3\x81\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(c.sjis), c.utf8) << c.sjis;
}

TEST(EscapedText, EveryPairOfBytesGivesWellFormedUtf8) {
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
      std::string out = to_utf8(sjis);
      bool long_sequence;
      ASSERT_TRUE(utf8::is_well_formed(reinterpret_cast<const uint8_t*>(out.data()), out.size(),
                                       &long_sequence) &&
                  utf8::decode(reinterpret_cast<const uint8_t*>(out.data()) + out.size() - 1, 1)
                          .kind != utf8::Sequence::incomplete)
          << std::hex << lead << " " << trail;
    }
  }
}

TEST(EscapedText, Utf8EncodesAndEscapesWhatCp932Lacks) {
  const struct {
    std::string utf8;
    std::string sjis;
  } cases[] = {
      {"memo.txt", "memo.txt"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\x93\xfa\x96\x7b\x8c\xea.txt"},
      {"\xe2\x9c\x93", "<E29C93>"},          // a check mark: no CP932 code
      {"\xf0\x9f\x98\x80!", "<F09F9880>!"},  // a character beyond the BMP
      {"\x80", "<80>"},                      // a byte that begins nothing
      {"\xe6\x97", "<E6><97>"},              // a character cut off
      {"\xc0\xaf", "<C0><AF>"},              // an overlong "/"
  };
  for (const auto& c : cases) EXPECT_EQ(to_cp932(c.utf8), c.sjis) << c.utf8;
}

}  // namespace
}  // namespace tolvane
