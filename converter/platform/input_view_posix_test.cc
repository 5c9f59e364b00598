// Files read through a view: the same text as a plain reading gives, from
// the descriptor's position on, up to a Ctrl-Z, on to what a file has grown
// by, and up to where another writer has cut it short.
#include "platform/input_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <random>
#include <string>

#include "encoded_conversion.h"
#include "files.h"
#include "pipeline.h"
#include "rules_for_test.h"
#include "text_stream.h"

namespace tolvane {
namespace {

using test_support::TempDir;

// Lines of every kind the pass treats apart, CR LF and lone LF, a few at the
// piece limit and one far beyond it.
std::string sample_text(unsigned seed, size_t size) {
  std::mt19937 random(seed);
  static const char* const kBits[] = {"\xb6", "\xde", "\x82\x60", "A", " ", "\x81\x40", "\r",
                                      "\x88\x9f", ",", "7", "\x83\x4a", "\x81\x5b", "-"};
  std::string text;
  while (text.size() < size) {
    size_t length = random() % 40 == 0 ? 1000 + random() % 40 : random() % 90;
    if (random() % 500 == 0) length = 5000;
    for (size_t n = 0; n < length; ++n) text += kBits[random() % (sizeof kBits / sizeof *kBits)];
    text += random() % 2 == 0 ? "\r\n" : "\n";
  }
  return text;
}

struct Converted {
  std::string out;
  int error = 0;
  bool viewed = false;
  off_t position = -1;  // the descriptor's, afterwards
};

// Converts `fd` from its position as the program does: the first read looked
// at, then the rest through a view where one can be had.
Converted convert_viewed(int fd, const RuleIndex& rules, void (*before)(int) = nullptr) {
  Converted c;
  auto reader = std::make_unique<TextReader>();
  auto out = std::make_unique<TextWriter>();
  auto work = std::make_unique<uint8_t[]>(kPieceWorkSize);
  static uint8_t first[kGuardWindow];
  long got = ::read(fd, first, sizeof first);
  EXPECT_GE(got, 0);
  reader->attach(fd, first, static_cast<size_t>(got));
  c.viewed = reader->view_rest(1);
  if (before != nullptr) before(fd);
  out->attach_string(&c.out);
  convert_stream(*reader, *out, rules, ConverterOptions(), work.get());
  out->flush();
  c.error = reader->error();
  c.position = ::lseek(fd, 0, SEEK_CUR);
  return c;
}

std::string expected_of(const std::string& text, const RuleIndex& rules) {
  std::string expected;
  EXPECT_TRUE(convert_text(text, rules, ConverterOptions(), TextModes(), &expected, nullptr));
  return expected;
}

TEST(ViewedInput, GivesTheTextAPlainReadingGives) {
  platform::allow_input_views();
  RulesForTest rules("/\x81\x40/ /\n/\x81\x5b/-/\n");
  TempDir dir;
  const std::string text = sample_text(7, 600 * 1024);
  struct Case {
    const char* what;
    size_t start;            // the descriptor's position when reading begins
    size_t ctrl_z;           // where a Ctrl-Z stands; npos for none
    const char* last_line;   // the file's end
  } cases[] = {
      {"whole", 0, std::string::npos, "end\r\n"},
      {"no line end at the end", 0, std::string::npos, "\x82\xa0 end"},
      {"a lead byte last", 0, std::string::npos, "end\x82"},
      {"from the middle", 70001, std::string::npos, "\n"},
      {"Ctrl-Z in the first read", 0, 3000, "\n"},
      {"Ctrl-Z far in", 0, 400 * 1024 + 17, "\n"},
      {"Ctrl-Z in the last line", 0, text.size() + 2, "ab\x1a" "cd\n"},
      {"Ctrl-Z behind the last line end", 0, std::string::npos, "ab\x1a" "cd"},
      {"Ctrl-Z right behind a line end", 0, text.find('\n', 300000) + 1, "\n"},
  };
  for (const Case& k : cases) {
    std::string file = text + k.last_line;
    if (k.ctrl_z < text.size()) file[k.ctrl_z] = '\x1a';
    test_support::write_file(dir / "in", file);
    int fd = ::open((dir / "in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(k.start), SEEK_SET), static_cast<off_t>(k.start));
    Converted got = convert_viewed(fd, rules.index());
    ::close(fd);
    size_t stop = file.find('\x1a', k.start);
    std::string expected = expected_of(file.substr(k.start, stop - k.start), rules.index());
    EXPECT_TRUE(got.viewed) << k.what;
    EXPECT_EQ(got.error, 0) << k.what;
    EXPECT_TRUE(got.out == expected) << k.what << ": " << got.out.size() << " " << expected.size();
    // Behind a Ctrl-Z in the view, for whoever reads on; else at the end,
    // where the plain reading of the last line leaves it.
    bool in_view = stop != std::string::npos && stop < file.rfind('\n');
    off_t position = static_cast<off_t>(in_view ? stop + 1 : file.size());
    EXPECT_EQ(got.position, position) << k.what;
  }
}

// A file that grows after it was viewed: its last line, cut where the view
// ends, is read whole, and so is all that was added.
TEST(ViewedInput, ReadsOnToWhatTheFileHasGrownBy) {
  platform::allow_input_views();
  RulesForTest rules;
  TempDir dir;
  const std::string text = sample_text(8, 300 * 1024) + "half a li";
  const std::string added = "ne \xb6\xde\r\nand more\n";
  test_support::write_file(dir / "in", text);
  int fd = ::open((dir / "in").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  static std::string to_add;
  to_add = added;
  Converted got = convert_viewed(fd, rules.index(), [](int file) {
    ASSERT_EQ(::pwrite(file, to_add.data(), to_add.size(), ::lseek(file, 0, SEEK_END)),
              static_cast<ssize_t>(to_add.size()));
  });
  ::close(fd);
  EXPECT_TRUE(got.viewed);
  EXPECT_EQ(got.error, 0);
  EXPECT_TRUE(got.out == expected_of(text + added, rules.index()));
}

// Cut short by another writer while viewed: the text ends where the file
// was cut, as reading it plainly would have found it, and no byte of the
// missing part, zeros or otherwise, comes out. Cut far in, the view faults
// on the pages that went; cut within its last page, it reads zeros there
// and never faults.
TEST(ViewedInput, AFileCutShortUnderTheViewEndsWhereItWasCut) {
  platform::allow_input_views();
  RulesForTest rules;
  TempDir dir;
  const std::string text = sample_text(9, 2 * 1024 * 1024);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t in_last_page = text.size() % page;
  ASSERT_GE(in_last_page, 2u);
  static off_t cut;
  for (size_t at : {size_t{1024 * 1024 + 100}, text.size() - in_last_page / 2}) {
    cut = static_cast<off_t>(at);
    test_support::write_file(dir / "in", text);
    int fd = ::open((dir / "in").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    Converted got = convert_viewed(fd, rules.index(),
                                   [](int file) { ASSERT_EQ(::ftruncate(file, cut), 0); });
    ::close(fd);
    EXPECT_TRUE(got.viewed);
    EXPECT_EQ(got.error, 0) << at;
    EXPECT_TRUE(got.out == expected_of(text.substr(0, at), rules.index())) << at;
    EXPECT_EQ(got.position, cut);
  }
}

TEST(ViewedInput, SmallFilesAndPipesAreNotViewed) {
  platform::allow_input_views();
  TempDir dir;
  test_support::write_file(dir / "in", std::string(100, 'a') + "\n");
  int fd = ::open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  platform::InputView view;
  EXPECT_FALSE(platform::view_file(fd, 0, 1000, &view));
  ::close(fd);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(platform::view_file(ends[0], 0, 1, &view));
  ::close(ends[0]);
  ::close(ends[1]);
}

// It goes to whoever handled it before (a sanitizer's handler reports it
// and exits), or else ends the program as the signal does.
TEST(ViewedInputDeathTest, ABusErrorOutsideTheViewEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::allow_input_views();
        ::raise(SIGBUS);
      },
      "");
}

}  // namespace
}  // namespace tolvane
