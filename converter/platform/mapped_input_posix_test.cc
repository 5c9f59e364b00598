// Views of files that another process cuts short, faults outside any view,
// and passes that must not read past the end of their input.
#include "platform/mapped_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "encoded_conversion.h"
#include "files.h"
#include "pipeline.h"
#include "rules_for_test.h"
#include "text_stream.h"
#include "wide_compare.h"

namespace tolvane {
namespace {

using test_support::TempDir;

TEST(MappedInput, AFileCutShortUnderAViewReadsAsZerosAndCountsAsAFault) {
  platform::allow_mapped_input();
  TempDir dir;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  test_support::write_file(dir / "in", std::string(3 * page, 'x'));
  int fd = ::open((dir / "in").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  platform::MappedWindow view;
  ASSERT_TRUE(platform::map_window(fd, 0, 3 * page, &view));
  ASSERT_TRUE(platform::bring_in(view, view.data, view.size));
  EXPECT_EQ(platform::window_fault(view), 0);
  // Another writer cuts the file to one page: the pages behind it go.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(page)), 0);
  volatile const uint8_t* behind = view.data + 2 * page;
  EXPECT_EQ(*behind, 0);
  EXPECT_EQ(platform::window_fault(view), EIO);
  EXPECT_EQ(platform::unmap_window(&view), EIO);

  // A new view of the same bytes is not brought in: a read then meets the
  // end of the file.
  ASSERT_TRUE(platform::map_window(fd, 0, 3 * page, &view));
  EXPECT_TRUE(platform::bring_in(view, view.data, page));
  EXPECT_FALSE(platform::bring_in(view, view.data + page, 2 * page));
  EXPECT_EQ(platform::unmap_window(&view), 0);
  ::close(fd);
}

// It goes to whoever handled it before (a sanitizer's handler reports it
// and exits), or else ends the program as the signal does.
TEST(MappedInputDeathTest, ABusErrorOutsideAnyViewEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::allow_mapped_input();
        ::raise(SIGBUS);
      },
      "");
}

// Text handed out in place ends where its memory ends: every pass, on text
// whose last byte is the last one before a page that cannot be read.
TEST(MappedInput, PassesReadNothingBehindTheirInput) {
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
