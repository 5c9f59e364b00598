#include "conversion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoded_conversion.h"
#include "messages.h"

namespace tolvane {
namespace {

TEST(ConversionRules, KeepEachFaultyLineWithItsNumberTextAndMessage) {
  const std::string contents =
      "/\x81\x40/ /\r\n"  // a rule
      "no delimiter\r\n"
      "# a comment\r\n"
      "/ab/c/\n"
      "/\x81\x41/x/";  // a rule on the last line, without a line end
  auto rules = ConversionRules::parse(contents.data(), contents.size());
  ASSERT_NE(rules, nullptr);
  const std::vector<DefinitionReport>& reports = rules->reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].line_number, 2u);
  EXPECT_EQ(reports[0].text, "no delimiter");
  EXPECT_STREQ(reports[0].message, msg::syntax_error.shift_jis);
  EXPECT_STREQ(reports[0].message_utf8, msg::syntax_error.utf8);
  EXPECT_EQ(reports[1].line_number, 4u);
  EXPECT_EQ(reports[1].text, "/ab/c/");
  EXPECT_STREQ(reports[1].message, msg::source_not_double_byte.shift_jis);
  EXPECT_NE(rules->index().find(0x81, 0x40), nullptr);
  EXPECT_NE(rules->index().find(0x81, 0x41), nullptr);
}

TEST(ConversionRules, ALoadThatCannotReadTellsWhy) {
  int error = 0;
  EXPECT_EQ(ConversionRules::load("no such directory/tolvane.def", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

// A buffer of std::string that grows by as little as it is asked for, from
// nothing, so that every call to grow is met.
struct GrowingString {
  std::string text;
  int grown = 0;
  OutputBuffer buffer() {
    OutputBuffer out;
    out.context = this;
    out.grow = [](OutputBuffer* self, size_t used, size_t capacity) {
      auto* s = static_cast<GrowingString*>(self->context);
      EXPECT_LE(used, self->capacity);
      s->text.resize(capacity);
      self->data = reinterpret_cast<uint8_t*>(&s->text[0]);
      self->capacity = capacity;
      ++s->grown;
      return true;
    };
    return out;
  }
};

TEST(ConvertInto, WritesWhatTheFilterWritesThroughEveryGrowth) {
  const std::string contents = "/\x81\x40/  /\r\n/\x87\x40/(1)/\r\n";
  auto rules = ConversionRules::parse(contents.data(), contents.size());
  ASSERT_NE(rules, nullptr);
  std::mt19937 random(17);
  const char alphabet[] = "a1,-\r\n\xb6\xde\xa0\x82\x60\x81\x40\x87\x40\x83\x4a\x1a";
  for (size_t size : {0u, 1u, 100u, 5000u, 300000u}) {
    std::string input;
    for (size_t i = 0; i < size; ++i) input += alphabet[random() % (sizeof alphabet - 2)];
    ConverterOptions options;
    std::string expected;
    TextModes plain;
    ASSERT_TRUE(convert_text(input, rules->index(), options, plain, &expected, nullptr));

    GrowingString target;
    OutputBuffer out = target.buffer();
    bool ok = false;
    size_t used = convert_into(input.data(), input.size(), *rules, options, &out, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(target.text.substr(0, used), expected) << size;
    if (expected.size() > 70000) {
      EXPECT_GT(target.grown, 1);
    }
  }
}

// Text of short lines of every byte class, without a Ctrl-Z.
std::string mixed_lines(size_t size, std::mt19937& random) {
  static const char* const words[] = {"abc ", "1,2", "-", "\x82\x60\x82\x61", "\xb6\xde",
                                      "\xca\xdf", "\xa0", "\x81\x40", "\x87\x40", "\x83\x4a\x81\x5b",
                                      "\r\n", "\n", "\x88\x9f\x88\xa0"};
  std::string text;
  while (text.size() < size) text += words[random() % (sizeof words / sizeof *words)];
  text.resize(size);
  return text;
}

// The windows the input is taken in must end where the reader's pieces end:
// at a line feed, a CR LF or a double-byte character on either side of a
// window's end, lines longer than a window, and a Ctrl-Z before, at and
// behind it must all give the filter's bytes.
TEST(ConvertInto, WritesWhatTheFilterWritesAcrossItsInputWindows) {
  const std::string contents = "/\x81\x40/  /\r\n/\x87\x40/(1)/\r\n";
  auto rules = ConversionRules::parse(contents.data(), contents.size());
  ASSERT_NE(rules, nullptr);
  constexpr size_t W = kConversionWindow;
  std::mt19937 random(5);
  const std::string lines = mixed_lines(3 * W + 5000, random);
  // A line of 3.5 windows, double-byte characters from its second byte on,
  // so that every cut of a piece meets a lead byte.
  std::string long_line = "a";
  while (long_line.size() < W * 7 / 2) long_line += "\x82\x60";
  std::string long_kana(W + 700, '\xb6');
  struct Case {
    const char* name;
    std::string input;
  };
  std::vector<Case> cases = {
      {"short lines", lines},
      {"a long line", lines.substr(0, 1000) + long_line + "\r\n" + lines.substr(0, W)},
      {"long lines of half-width kana", long_kana + "\n" + long_kana + "\xde"},
      {"exactly one window", lines.substr(0, W)},
  };
  for (size_t at : {W - 2, W - 1, W, W + 1}) {
    std::string crlf = lines.substr(0, 2 * W);
    crlf.replace(at, 2, "\r\n");
    cases.push_back({"CR LF around a window's end", crlf});
    std::string pair = lines.substr(0, 2 * W);
    pair.replace(at, 2, "\x83\x4a");
    cases.push_back({"a double-byte character around a window's end", pair});
  }
  for (size_t at : {size_t{0}, W - 1, W, W + 1, W + kMaxPiece, W + kMaxPiece + 2, 2 * W + 3}) {
    std::string z = lines;
    z[at] = '\x1a';
    cases.push_back({"a Ctrl-Z around a window's end", z});
    std::string zl = long_line;
    zl[at] = '\x1a';
    cases.push_back({"a Ctrl-Z in a long line", zl});
  }
  for (const Case& c : cases) {
    std::string expected;
    ASSERT_TRUE(convert_text(c.input, rules->index(), ConverterOptions(), TextModes(), &expected,
                             nullptr));
    GrowingString target;
    OutputBuffer out = target.buffer();
    bool ok = false;
    size_t used = convert_into(c.input.data(), c.input.size(), *rules, ConverterOptions(), &out, &ok);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_TRUE(target.text.substr(0, used) == expected)
        << c.name << ": " << used << " bytes against " << expected.size();
  }
}

TEST(ConvertInto, StopsWhenTheBufferCannotGrow) {
  auto rules = ConversionRules::parse("", 0);
  std::string input(200000, '\xb1');  // twice as long once widened
  uint8_t room[100];
  OutputBuffer out;
  out.data = room;
  out.capacity = sizeof room;
  out.grow = [](OutputBuffer*, size_t, size_t) { return false; };
  bool ok = true;
  EXPECT_LE(convert_into(input.data(), input.size(), *rules, ConverterOptions(), &out, &ok),
            sizeof room);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace tolvane
