/*
 * Checks how codeset and locale names are read, from fixed strings alone, so the results do not
 * depend on the locale of the machine running the tests.
 */
#include "charset.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Charset, CodesetNamesThatMeanUtf8) {
  for (const char* name : {"UTF-8", "utf-8", "UTF8", "utf8", "Utf-8"}) {
    EXPECT_TRUE(is_utf8_codeset(name)) << name;
  }
  // The whole name has to match: "UTF-8x" fails on its length, before a byte of it is compared.
  for (const char* name : {"ANSI_X3.4-1968", "SHIFT_JIS", "EUC-JP", "UTF-16", "UTF-8x", ""}) {
    EXPECT_FALSE(is_utf8_codeset(name)) << name;
  }
  EXPECT_FALSE(is_utf8_codeset(nullptr));
}

// For a locale that is not installed, only the codeset in its name counts.
TEST(Charset, TheCodesetWrittenInALocaleName) {
  const struct {
    const char* name;
    Charset charset;
  } cases[] = {
      {"ja_JP.UTF-8", Charset::utf8},     {"en_US.utf8", Charset::utf8},
      {"C.UTF-8", Charset::utf8},         {"de_DE.UTF-8@euro", Charset::utf8},
      {"ja_JP.SJIS", Charset::shift_jis}, {"ja_JP", Charset::shift_jis},
      {"C", Charset::shift_jis},          {"POSIX", Charset::shift_jis},
      {"", Charset::shift_jis},           {"UTF-8", Charset::shift_jis},  // no "." before it
      {"ja_JP.eucJP", Charset::shift_jis},
  };
  // "de_DE.UTF-8@euro" passes because the codeset ends at the "@", which leaves "UTF-8".
  for (const auto& c : cases) EXPECT_EQ(charset_named_in(c.name), c.charset) << c.name;
  EXPECT_EQ(charset_named_in(nullptr), Charset::shift_jis);
}

}  // namespace
}  // namespace tolvane
