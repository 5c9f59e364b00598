#include "parallel_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoded_conversion.h"
#include "rules_for_test.h"
#include "text_stream.h"

namespace tolvane {
namespace {

// Bytes where the stages and the reader decide something: kana and marks
// in both widths, lead bytes (also alone at a line's end), CR, LF, commas,
// letters in both widths, NUL, and in UTF-8 modes valid and broken
// sequences.
std::string random_stretch(std::mt19937& random, size_t size) {
  static const char* const kBits[] = {
      "\xb6", "\xde", "\xdf", "\x83\x4a", "\x81\x5b", "-", "\x81\x7c", ",", "A", "7",
      "\x82\x60", "\x82\x4f", " ", "\x81\x40", "\r", "\r\n", "\x88\x9f", "\x81", "\xe0",
      "" /* NUL */, "\xe3\x81\x82", "\xe3\x81", "\xef\xbd\xb6", "\xa0", "\x80",
      "\xfd", "\x84\xa0", "\x87\x40", "a", "\t"};
  std::uniform_int_distribution<size_t> pick(0, sizeof kBits / sizeof *kBits - 1);
  std::string text;
  while (text.size() < size) {
    size_t i = pick(random);
    // The empty entry stands for NUL, which a C string cannot hold.
    if (kBits[i][0] == '\0') {
      text += '\0';
    } else {
      text += kBits[i];
    }
  }
  return text;
}

// A stream of short lines with now and then a line far longer than a block
// or a piece, and perhaps a Ctrl-Z somewhere.
std::string random_stream(std::mt19937& random, size_t size) {
  std::string text;
  std::uniform_int_distribution<int> kind(0, 99);
  while (text.size() < size) {
    int k = kind(random);
    size_t length = k < 2 ? 150 * 1024 + random() % (300 * 1024)
                    : k < 6 ? 1000 + random() % 60
                            : random() % 90;
    text += random_stretch(random, length);
    text += random() % 4 == 0 ? "\r\n" : "\n";
  }
  if (random() % 4 == 0) text.insert(random() % text.size(), "\x1a");
  return text;
}

struct Mode {
  const char* name;
  TextModes modes;
};

std::vector<Mode> all_modes() {
  std::vector<Mode> modes(5);
  modes[0].name = "plain";
  modes[1].name = "to utf-8";
  modes[1].modes.to = TextEncoding::utf8;
  modes[2].name = "from utf-8";
  modes[2].modes.from = TextEncoding::utf8;
  modes[3].name = "from utf-8 to sjis, lf";
  modes[3].modes.from = TextEncoding::utf8;
  modes[3].modes.to = TextEncoding::sjis;
  modes[3].modes.eol = LineEnd::lf;
  modes[4].name = "sjis, keep";
  modes[4].modes.eol = LineEnd::keep;
  return modes;
}

TEST(PieceCut, CutsWhereTheReaderStartsAPieceOfTheWholeInput) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::string text = random_stretch(random, 3000 + random() % 20000);
    for (char& c : text) {
      if (c == '\n') c = 'x';
    }
    auto reader = std::make_unique<TextReader>();
    reader->attach_bytes(text.data(), text.size());
    std::vector<size_t> starts = {0};
    uint8_t* piece;
    size_t length;
    while (reader->next_text_piece(&piece, &length)) {
      starts.push_back(starts.back() + length + (reader->piece_had_cr() ? 1 : 0));
    }
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    size_t cut = piece_cut(data, text.size());
    ASSERT_GT(cut, 0u);
    EXPECT_GE(text.size() - cut, kMaxPiece + 1) << "round " << round;
    EXPECT_NE(std::find(starts.begin(), starts.end(), cut), starts.end()) << "round " << round;
  }
  EXPECT_EQ(piece_cut(reinterpret_cast<const uint8_t*>("abc"), 3), 0u);
}

TEST(ParseJobs, TakesANumberFromOneToTheLimitOrNothing) {
  unsigned jobs = 0;
  EXPECT_TRUE(parse_jobs(nullptr, &jobs));
  EXPECT_EQ(jobs, core_count());
  EXPECT_TRUE(parse_jobs("8", &jobs));
  EXPECT_EQ(jobs, 8u);
  EXPECT_TRUE(parse_jobs("256", &jobs));
  EXPECT_EQ(jobs, 256u);
  for (const char* bad : {"", "0", "257", "-1", "4x", " 4", "99999999999999999999"}) {
    EXPECT_FALSE(parse_jobs(bad, &jobs)) << bad;
  }
}

// Every mode, on random streams cut into many blocks, gives with any number
// of workers the bytes and the count of replaced characters (with the line
// and offset of the first) that the conversion on one thread gives.
TEST(ParallelConverter, GivesWhatOneThreadGivesInEveryMode) {
  RulesForTest rules(
      "/\x81\x40/ /\n"
      "/\x88\x9f/\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1/\n"
      "/\x87\x40/(1)/\n"
      "/\x84\xa0//\n");
  std::mt19937 random(2026);
  for (const Mode& mode : all_modes()) {
    ConverterOptions options;
    for (int round = 0; round < 3; ++round) {
      options.opt_no_inference = random() % 2;
      options.opt_no_ascii_space = random() % 3 == 0;
      std::string input = random_stream(random, 200 * 1024 + random() % (1200 * 1024));
      std::string expected;
      Replacements expected_replaced;
      ASSERT_TRUE(convert_text(input, rules.index(), options, mode.modes, &expected,
                               &expected_replaced));
      unsigned jobs = 1 + static_cast<unsigned>(random() % 8);
      ParallelConverter parallel(rules.index(), options, mode.modes, jobs);
      ASSERT_TRUE(parallel.ready());
      // Twice on the same workers, written by them and by the reading
      // thread: nothing of one input is left for the next.
      for (int again = 0; again < 2; ++again) {
        std::string got;
        auto out = std::make_unique<TextWriter>();
        out->attach_string(&got);
        ParallelResult result = parallel.convert(
            platform::kNoFile, reinterpret_cast<const uint8_t*>(input.data()), input.size(), *out,
            again == 0 ? ParallelConverter::Writing::by_workers
                       : ParallelConverter::Writing::by_reader);
        out->flush();
        SCOPED_TRACE(std::string(mode.name) + ", round " + std::to_string(round) + ", " +
                     std::to_string(jobs) + " workers");
        EXPECT_EQ(result.read_error, 0);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(result.replaced.count, expected_replaced.count);
        EXPECT_EQ(result.replaced.line, expected_replaced.line);
        EXPECT_EQ(result.replaced.offset, expected_replaced.offset);
      }
    }
  }
}

// Clean ASCII lines, long ones among them, with one byte that no encoding
// takes placed late: the first replacement then stands in a later block,
// perhaps behind a cut in a long line, and is named by the line and the
// offset of the whole input.
TEST(ParallelConverter, NamesTheFirstReplacementByItsLineAndOffsetInTheWholeInput) {
  RulesForTest rules;
  std::mt19937 random(16);
  int checked = 0;
  for (const Mode& mode : all_modes()) {
    if (mode.modes.plain()) continue;
    for (int round = 0; round < 4; ++round) {
      std::string input;
      while (input.size() < 1024 * 1024) {
        size_t length = random() % 5 == 0 ? 140 * 1024 + random() % (200 * 1024) : random() % 80;
        for (size_t i = 0; i < length; ++i) input += static_cast<char>('a' + random() % 26);
        input += random() % 2 ? "\r\n" : "\n";
      }
      // A byte that CP932 cannot decode, or a character that it lacks.
      input.insert(input.size() / 2 + random() % (input.size() / 2),
                   mode.modes.utf8_input() ? "\xf0\x9f\x98\x80" : "\x80");
      std::string expected;
      Replacements expected_replaced;
      ASSERT_TRUE(convert_text(input, rules.index(), ConverterOptions(), mode.modes, &expected,
                               &expected_replaced));
      // UTF-8 written from UTF-8 takes every character as it is.
      if (expected_replaced.count == 0) continue;
      ++checked;
      ParallelConverter parallel(rules.index(), ConverterOptions(), mode.modes, 4);
      std::string got;
      auto out = std::make_unique<TextWriter>();
      out->attach_string(&got);
      ParallelResult result = parallel.convert(
          platform::kNoFile, reinterpret_cast<const uint8_t*>(input.data()), input.size(), *out);
      out->flush();
      SCOPED_TRACE(std::string(mode.name) + ", round " + std::to_string(round));
      EXPECT_TRUE(got == expected);
      EXPECT_EQ(result.replaced.count, expected_replaced.count);
      EXPECT_EQ(result.replaced.line, expected_replaced.line);
      EXPECT_EQ(result.replaced.offset, expected_replaced.offset);
    }
  }
  EXPECT_GE(checked, 8);
}

TEST(ParallelConverter, AnEmptyInputWritesNothing) {
  RulesForTest rules;
  ParallelConverter parallel(rules.index(), ConverterOptions(), TextModes(), 3);
  std::string got;
  auto out = std::make_unique<TextWriter>();
  out->attach_string(&got);
  ParallelResult result = parallel.convert(platform::kNoFile, nullptr, 0, *out);
  out->flush();
  EXPECT_EQ(result.read_error, 0);
  EXPECT_EQ(got, "");
}

}  // namespace
}  // namespace tolvane
