#include "parallel_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoded_conversion.h"
#include "files.h"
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

// Short lines, with a long one (no line feed near a block's end) or a
// Ctrl-Z where asked.
std::string lines_of(std::mt19937& random, size_t size, bool long_line, bool ctrl_z) {
  std::string text;
  while (text.size() < size) {
    text += random_stretch(random, random() % 90);
    text += random() % 4 == 0 ? "\r\n" : "\n";
    if (long_line && text.size() > size / 2) {
      text += random_stretch(random, 300 * 1024) + "\n";
      long_line = false;
    }
  }
  if (ctrl_z) text.insert(text.size() / 3 + random() % (text.size() / 2), "\x1a");
  return text;
}

// Collects what is written, and once, at the first write, does something to
// the input file: the file changes while it is being read.
class ChangingSink : public ByteSink {
 public:
  explicit ChangingSink(std::function<void()> change) : change_(std::move(change)) {}
  bool write(const uint8_t* data, size_t size) override {
    if (change_) {
      change_();
      change_ = nullptr;
    }
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;

 private:
  std::function<void()> change_;
};

// A large file is cut where it stands (each worker reads its own blocks)
// and converts as the same bytes in memory do, from its current position with
// the bytes already read ahead of the reading, long lines and Ctrl-Z
// included; the position is left behind what was read.
TEST(ParallelConverter, ReadsALargeFileAsTheSameBytesInMemory) {
  RulesForTest rules("/\x88\x9f/\x82\xa0\x82\xa2/\n");
  struct Case {
    const char* what;
    size_t size;
    bool long_line;
    bool ctrl_z;
    size_t consumed;  // read by someone else before
    size_t ahead;     // read ahead of the reading, as the guard reads
  } cases[] = {
      {"plain", 3 * 1024 * 1024, false, false, 0, 0},
      {"at an offset, bytes read ahead", 3 * 1024 * 1024 + 77, false, false, 10, 64 * 1024},
      {"a long line", 2 * 1024 * 1024, true, false, 0, 4096},
      {"a Ctrl-Z", 3 * 1024 * 1024, false, true, 0, 100},
      {"just large enough", kCutInFileAtLeast + 5, false, false, 0, 0},
  };
  std::mt19937 random(516);
  test_support::TempDir dir;
  for (const Case& c : cases) {
    const Mode modes[] = {all_modes()[0], all_modes()[1]};
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode.name);
      std::string input = lines_of(random, c.size, c.long_line, c.ctrl_z);
      test_support::write_file(dir / "in", input);
      std::string expected;
      ASSERT_TRUE(convert_text(std::string_view(input).substr(c.consumed), rules.index(),
                               ConverterOptions(), mode.modes, &expected, nullptr));
      platform::FileHandle file = platform::open_for_reading((dir / "in").c_str());
      ASSERT_NE(file, platform::kNoFile);
      std::vector<uint8_t> ahead(c.consumed + c.ahead);
      ASSERT_EQ(platform::read_bytes(file, ahead.data(), ahead.size()),
                static_cast<long>(ahead.size()));
      ParallelConverter parallel(rules.index(), ConverterOptions(), mode.modes, 3);
      std::string got;
      auto out = std::make_unique<TextWriter>();
      out->attach_string(&got);
      // Written by the workers, and by the reading thread, as a rewrite in
      // place has it.
      ParallelResult result = parallel.convert(
          file, ahead.data() + c.consumed, c.ahead, *out,
          &mode == &modes[0] ? ParallelConverter::Writing::by_workers
                             : ParallelConverter::Writing::by_reader);
      out->flush();
      EXPECT_EQ(result.read_error, 0);
      EXPECT_TRUE(got == expected) << got.size() << " " << expected.size();
      uint64_t position = 0;
      ASSERT_TRUE(platform::file_position(file, &position));
      if (!c.ctrl_z) {
        EXPECT_EQ(position, input.size());
      }
      platform::close_file(file);
    }
  }
}

// Bytes that another writer appends while the file is read are read too; a
// file cut short meanwhile ends where it was cut. One worker, which writes
// the first block before the reading is far: the change meets the file
// while most of it is still to be read.
TEST(ParallelConverter, ReadsAFileAsItChangesWhileItIsRead) {
  RulesForTest rules;
  std::mt19937 random(1620);
  test_support::TempDir dir;
  const std::string path = dir / "in";
  // The last line goes on in the bytes added, within a character.
  std::string input = lines_of(random, 3 * 1024 * 1024, false, false) + "a last line \x82";
  const std::string added = "\xa0 goes on\r\n\xb6\xde and ends";
  const size_t cut = 2 * 1024 * 1024 + 12345;
  for (bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "grows" : "cut short");
    test_support::write_file(path, input);
    std::string expected;
    ASSERT_TRUE(convert_text(grows ? input + added : input.substr(0, cut), rules.index(),
                             ConverterOptions(), TextModes(), &expected, nullptr));
    platform::FileHandle file = platform::open_for_reading(path.c_str());
    ASSERT_NE(file, platform::kNoFile);
    // Where the system will not cut a file that is open, there is nothing
    // to see.
    bool refused = false;
    ChangingSink sink([&] {
      std::error_code error;
      if (grows) {
        FILE* f = std::fopen(path.c_str(), "ab");
        refused = f == nullptr || std::fwrite(added.data(), 1, added.size(), f) != added.size();
        if (f != nullptr) std::fclose(f);
      } else {
        std::filesystem::resize_file(path, cut, error);
        refused = static_cast<bool>(error);
      }
    });
    ParallelConverter parallel(rules.index(), ConverterOptions(), TextModes(), 1);
    auto out = std::make_unique<TextWriter>();
    out->attach_sink(&sink);
    ParallelResult result = parallel.convert(file, nullptr, 0, *out);
    out->flush();
    platform::close_file(file);
    if (refused && !grows) continue;
    EXPECT_FALSE(refused);
    EXPECT_EQ(result.read_error, 0);
    EXPECT_TRUE(sink.text == expected) << sink.text.size() << " " << expected.size();
  }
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
