// The marker scan over in-memory images and through files.
#include "image_patcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console.h"
#include "files.h"

namespace tolvinst {
namespace {

// The NUL is added by itself because a string built from a literal stops at the literal's first
// NUL.
const std::string kMarker = std::string("-*-Patch-*-") + '\0';  // as matched: 12 bytes

std::string nul(size_t n) { return std::string(n, '\0'); }

// A 256-byte path field holding `path`, NUL-filled behind it.
std::string field(const std::string& path) { return path + nul(256 - path.size()); }

// A patch block as the converter is built with it: marker field, path field.
std::string block(const std::string& path = "tolvane.def") {
  // 12 marker bytes and 4 NULs make a marker field of 16 bytes; with the 256 of the path field a
  // block is 272 bytes long.
  return kMarker + nul(4) + field(path);
}

struct Result {
  std::string image;
  int count = 0;
  std::string printed;
};

// Patches `input` in memory; what the patcher prints is caught as well.
Result patch(const std::string& input, const char* install_dir) {
  // Each stream carries a 64 KiB buffer inside the object, which is why both live on the heap
  // rather than the stack.
  auto in = std::make_unique<BinaryReader>();
  auto out = std::make_unique<BinaryWriter>();
  Result r;
  in->attach_bytes(input.data(), input.size());
  out->attach_string(&r.image);
  standard_output().attach_string(&r.printed);
  r.count = patch_image(*in, *out, install_dir);
  // The output stream is shared with the other tests, so it must not stay attached to a string
  // local to this call. Nothing is left unflushed here, because progress() flushes after each
  // message.
  standard_output().attach(platform::standard_output());
  // patch_image() does not flush. The images patched here are smaller than the writer's buffer, so
  // r.image stays empty until this call.
  EXPECT_TRUE(out->flush());
  EXPECT_FALSE(in->failed());
  return r;
}

// The patcher's message ends in a plain line feed; the text stream turns it into CR LF, which is
// what the caught string holds.
std::string found_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "Found keyword\r\n";
  return s;
}

TEST(PatchImage, Cases) {
  // 243 is the limit because 243 + 1 for the slash + 11 for the file name + 1 for the NUL fills
  // the 256 bytes exactly.
  const std::string dir243(243, 'd');
  const struct {
    const char* what;
    std::string input;
    const char* install_dir;
    std::string output;
    // Blocks patched to their end. In the dash case this is 0: the extra dash matches first, the
    // marker's own dash then fails against the asterisk and is not tried again as a start.
    int count;
    // Messages printed. The message goes out as soon as the 12 bytes match, before the block is
    // patched, so an input cut off inside its block gives one message but a count of 0.
    int found;
  } cases[] = {
      {"an image as built", "MZ 1.10" + nul(1) + block() + "tail", "C:\\BIN",
       "MZ 1.10" + nul(1) + kMarker + nul(4) + field("C:\\BIN/tolvane.def") + "tail", 1, 1},
      {"no marker", "plain -*-Patch-*" + nul(1) + "-*-Patch-*-", "d",
       "plain -*-Patch-*" + nul(1) + "-*-Patch-*-", 0, 0},
      {"the marker text followed by a non-NUL byte",
       nul(1) + "-*-Patch-*-X" + nul(4) + field("tolvane.def"), "d",
       nul(1) + "-*-Patch-*-X" + nul(4) + field("tolvane.def"), 0, 0},
      {"two occurrences, the rest of the marker field passed on whatever it holds",
       nul(1) + kMarker + "ABCD" + field("old") + nul(1) + block(), "d/",
       nul(1) + kMarker + "ABCD" + field("d//tolvane.def") + nul(1) + kMarker + nul(4) +
           field("d//tolvane.def"),
       2, 2},
      {"a dash in front of the marker, after a NUL", nul(1) + "-" + block(), "d",
       nul(1) + "-" + block(), 0, 0},
      {"patched before with a longer directory", nul(1) + block("/long/install/dir/tolvane.def"),
       "/a", nul(1) + kMarker + nul(4) + field(std::string("/a/tolvane.def\0ir/tolvane.def", 29)),
       1, 1},
      {"a 243-byte directory fills the field", nul(1) + block() + "after", dir243.c_str(),
       nul(1) + kMarker + nul(4) + dir243 + "/tolvane.def" + nul(1) + "after", 1, 1},
      {"the input ends inside the marker text", nul(1) + "-*-Pat", "d", nul(1) + "-*-Pat", 0, 0},
      {"the input ends inside the marker field", nul(1) + kMarker + nul(2), "C:\\BIN",
       nul(1) + kMarker + nul(2), 0, 1},
      {"the input ends inside the path", nul(1) + kMarker + nul(4) + "tolv", "C:\\BIN",
       nul(1) + kMarker + nul(4) + "C:\\B", 0, 1},
  };
  for (const auto& c : cases) {
    Result r = patch(c.input, c.install_dir);
    EXPECT_EQ(r.image, c.output) << c.what;
    // Patching must never move what follows a block, so the length is checked against the input,
    // apart from the expected bytes.
    EXPECT_EQ(r.image.size(), c.input.size()) << c.what;
    EXPECT_EQ(r.count, c.count) << c.what;
    EXPECT_EQ(r.printed, found_lines(c.found)) << c.what;
  }
}

// Blocks that straddle the streams' buffers, and one at the very end.
TEST(PatchImage, ThroughFilesAcrossBufferBoundaries) {
  // The first marker crosses the end of the first 64 KiB, the second the end
  // of the second, and the second path field ends the file.
  const size_t fill = 131072 - 65530 - 272 - 5;
  auto image = [fill](const std::string& path) {
    // The first marker starts at offset 65530, so 6 of its bytes lie before the boundary at 65536.
    // Its block ends at 65802, and 65265 fill bytes then put the second NUL at 131067.
    return std::string(65529, 'x') + nul(1) + kMarker + nul(4) + field(path) +
           std::string(fill, 'y') + nul(1) + kMarker + nul(4) + field(path);
  };
  const std::string input = image("tolvane.def");
  // The new path with its NUL takes 15 bytes and covers the whole old name, so the result equals
  // an image built with the new path.
  const std::string expected = image("/x/tolvane.def");
  // Guards the arithmetic above: a NUL and four marker bytes must come right before offset 131072,
  // or the second marker would not straddle the boundary.
  ASSERT_EQ(input.substr(131067, 5), nul(1) + "-*-P");

  test_support::TempDir dir;
  test_support::write_file(dir / "old", input);
  platform::FileHandle from = platform::open_for_reading((dir / "old").c_str());
  platform::FileHandle to = platform::create_for_writing((dir / "new").c_str(), 0644,
                                                     platform::KeptBits::permission_bits);
  ASSERT_NE(from, platform::kNoFile);
  ASSERT_NE(to, platform::kNoFile);
  auto in = std::make_unique<BinaryReader>();
  auto out = std::make_unique<BinaryWriter>();
  in->attach(from);
  out->attach(to);
  std::string printed;
  standard_output().attach_string(&printed);
  int count = patch_image(*in, *out, "/x");
  standard_output().attach(platform::standard_output());
  // The flush has to come before the close: the image is 131340 bytes long, so its last 268 bytes
  // are still in the writer's buffer when the scan ends.
  EXPECT_TRUE(out->flush());
  EXPECT_TRUE(platform::close_file(to));
  EXPECT_TRUE(platform::close_file(from));
  EXPECT_FALSE(in->failed());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(printed, found_lines(2));
  EXPECT_EQ(test_support::read_file(dir / "new"), expected);
}

#ifndef _WIN32
// POSIX systems let a directory be opened for reading but fail the read itself, which gives a read
// error without any special setup.
TEST(PatchImage, AReadErrorEndsTheScanAndStaysInTheStream) {
  test_support::TempDir dir;
  platform::FileHandle from = platform::open_for_reading(dir.path().c_str());  // a directory
  ASSERT_NE(from, platform::kNoFile);
  auto in = std::make_unique<BinaryReader>();
  auto out = std::make_unique<BinaryWriter>();
  std::string written;
  in->attach(from);
  out->attach_string(&written);
  // The first read already fails, so the scan sees the end at once and patches nothing; only the
  // reader's state tells this from an empty input.
  EXPECT_EQ(patch_image(*in, *out, "d"), 0);
  EXPECT_TRUE(in->failed());
  // Asking again must give the end once more, with no new read of the file.
  EXPECT_EQ(in->read_byte(), BinaryReader::kEnd);
  platform::close_file(from);
}
#endif

}  // namespace
}  // namespace tolvinst
