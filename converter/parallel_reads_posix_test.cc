// Blocks of a file read by the workers themselves, and passes that must not
// read past the end of the input they are handed where it stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "encoded_conversion.h"
#include "files.h"
#include "parallel_conversion.h"
#include "pipeline.h"
#include "rules_for_test.h"
#include "text_stream.h"
#include "wide_compare.h"

namespace tolvane {
namespace {

using test_support::TempDir;

// A read error in a worker's block, here a descriptor that comes to name a
// directory: the blocks before it are written, the block and all behind it
// are not, and the error is the run's read error.
int broken_file = -1;
int directory = -1;
uint64_t broken_block = 0;
void break_the_file(uint64_t offset) {
  if (broken_block != 0 || offset < 1024 * 1024) return;
  broken_block = offset;
  ::dup2(directory, broken_file);
}

TEST(ParallelReads, AReadErrorInABlockEndsTheTextBeforeIt) {
  RulesForTest rules;
  TempDir dir;
  std::string input;
  for (int i = 0; input.size() < 3 * 1024 * 1024; ++i) {
    input += "line " + std::to_string(i) + " \x82\xa0\xb6\xde\r\n";
  }
  test_support::write_file(dir / "in", input);
  broken_file = ::open((dir / "in").c_str(), O_RDONLY);
  directory = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(broken_file, 0);
  ASSERT_GE(directory, 0);
  broken_block = 0;
  set_block_read_hook(break_the_file);
  ParallelConverter parallel(rules.index(), ConverterOptions(), TextModes(), 1);
  std::string got;
  auto out = std::make_unique<TextWriter>();
  out->attach_string(&got);
  ParallelResult result = parallel.convert(broken_file, nullptr, 0, *out);
  out->flush();
  set_block_read_hook(nullptr);
  ::close(broken_file);
  ::close(directory);
  ASSERT_NE(broken_block, 0u);
  std::string expected;
  ASSERT_TRUE(convert_text(input.substr(0, broken_block), rules.index(), ConverterOptions(),
                           TextModes(), &expected, nullptr));
  EXPECT_EQ(result.read_error, EISDIR);
  EXPECT_TRUE(got == expected) << got.size() << " " << expected.size();
}

// Text handed out in place ends where its memory ends: every pass, on text
// whose last byte is the last one before a page that cannot be read.
TEST(ParallelReads, PassesReadNothingBehindTheirInput) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* area = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(::mprotect(static_cast<uint8_t*>(area) + page, page, PROT_NONE), 0);
  RulesForTest rules("/\x81\x40/ /\n");
  const std::string endings[] = {"abc, def\r\n", "\x82\xa0\x82\xa2", "\xb6\xde", "x\x81",
                                 std::string(200, 'a'), "\x88\x9f\x88\x9f\x88"};
  WidePath chosen = chosen_wide_path();
  for (WidePath path : {WidePath::portable, WidePath::sse2, WidePath::avx2}) {
    if (!wide_path_available(path)) continue;
    force_wide_path(path);
    for (const std::string& ending : endings) {
      for (size_t size : {ending.size(), size_t{100}, size_t{1500}, page}) {
        std::string text = size > ending.size() ? std::string(size - ending.size(), 'k') : "";
        text += ending;
        uint8_t* at = static_cast<uint8_t*>(area) + page - text.size();
        std::memcpy(at, text.data(), text.size());
        std::string expected;
        ASSERT_TRUE(convert_text(text, rules.index(), ConverterOptions(), TextModes(), &expected,
                                 nullptr));
        auto reader = std::make_unique<TextReader>();
        auto out = std::make_unique<TextWriter>();
        auto work = std::make_unique<uint8_t[]>(kPieceWorkSize);
        std::string got;
        out->attach_string(&got);
        reader->attach_bytes(at, text.size());
        convert_stream(*reader, *out, rules.index(), ConverterOptions(), work.get());
        out->flush();
        EXPECT_EQ(got, expected) << ending.size() << " " << size;
      }
    }
  }
  force_wide_path(chosen);
  ::munmap(area, 2 * page);
}

}  // namespace
}  // namespace tolvane
