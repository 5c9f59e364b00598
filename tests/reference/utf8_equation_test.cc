// The UTF-8 conversion against the Shift-JIS one: for any text that CP932
// holds in canonical form, converting its UTF-8 form gives the UTF-8 form of
// the Shift-JIS conversion, with the same switches and the same rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "cp932_text_maker.h"
#include "encoded_conversion.h"
#include "reference_pipeline.h"

namespace tolvane {
namespace {

std::string hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

TEST(Utf8Equation, TheUtf8FormOfTheConversionIsTheConversionOfTheUtf8Form) {
  // The standard engine: its sequence is fixed, so a failing round
  // reproduces everywhere.
  std::mt19937_64 engine(0x5eed0015);
  reference::Below below = [&](unsigned n) { return static_cast<unsigned>(engine() % n); };
  for (int round = 0; round < 3000; ++round) {
    reference::Cp932Rules rules(below);
    ConverterOptions options = reference::random_switches(below);
    // Shift-JIS output always ends lines in CR LF; UTF-8 output keeps the
    // line ends read unless --eol=crlf says otherwise.
    bool keep = below(2) == 0;
    std::string sjis = reference::cp932_text(below, 1 + below(12), kMaxPiece, keep);
    std::string utf8;
    ASSERT_TRUE(reference::cp932_to_utf8(sjis, &utf8)) << hex(sjis);
    SCOPED_TRACE("round " + std::to_string(round) + ", text " + hex(sjis));

    std::string converted_sjis = reference::convert_text(sjis, rules.head(), options);
    std::string expected;
    ASSERT_TRUE(reference::cp932_to_utf8(converted_sjis, &expected)) << hex(converted_sjis);

    TextModes modes;
    modes.from = TextEncoding::utf8;
    if (!keep) modes.eol = LineEnd::crlf;
    std::string converted;
    Replacements replaced;
    ASSERT_TRUE(convert_text(utf8, rules.index(), options, modes, &converted, &replaced));
    ASSERT_EQ(hex(converted), hex(expected));
    EXPECT_EQ(replaced.count, 0u);

    // And back: the same text written as Shift-JIS is the Shift-JIS conversion.
    modes.to = TextEncoding::sjis;
    modes.eol = LineEnd::unset;
    std::string as_sjis;
    ASSERT_TRUE(convert_text(utf8, rules.index(), options, modes, &as_sjis, &replaced));
    ASSERT_EQ(hex(as_sjis), hex(converted_sjis));
  }
}

}  // namespace
}  // namespace tolvane
