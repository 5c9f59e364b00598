// The patch block in the built converter: where the installer looks for it,
// and that the converter really takes its default definition path from it.
#include <string>

#include "cli_helpers.h"

namespace cli {
namespace {

// Eleven characters; the block pads them with NULs to 16 bytes, so the path field starts 16 bytes
// after the marker.
const std::string kMarker = "-*-Patch-*-";

// Resumes one byte past each match, so overlapping matches count too: "aa" occurs twice in "aaa".
size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

TEST(PatchBlock, LiesInTheImageOnceBehindANulWithThePathField) {
  std::string image = test_support::read_file(tolvane_exe());
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(count_of(image, kMarker), 1u);
  size_t at = image.find(kMarker);
  ASSERT_GT(at, 0u);
  EXPECT_EQ(image[at - 1], '\0');
  // The explicit length keeps the closing NUL in the expected string: 33 characters and the NUL
  // make 34.
  EXPECT_EQ(image.substr(at - 34, 34), std::string("1.10 $Date: 1997/04/18 14:33:09 $\0", 34));
  EXPECT_EQ(image.substr(at, 16), kMarker + std::string(5, '\0'));
  // The 11 characters of the default name and 245 NULs fill the 256-byte field.
  EXPECT_EQ(image.substr(at + 16, 256), "tolvane.def" + std::string(245, '\0'));
}

class PatchedImage : public CliTest {};

TEST_F(PatchedImage, LoadsTheDefinitionFileTheBlockNames) {
  std::string image = test_support::read_file(tolvane_exe());
  size_t at = image.find(kMarker);
  ASSERT_NE(at, std::string::npos);
  test_support::make_directory(path("install"));
  std::string def = path("install") + "/other.def";
  // Replaces as many bytes as it writes, so nothing behind the path moves; the added NUL ends the
  // path before any remaining bytes.
  image.replace(at + 16, def.size() + 1, def + '\0');
  std::string copy = path("tolvane-copy") + test_support::kExecutableSuffix;
  test_support::write_file(copy, image);
  test_support::set_permissions(copy, 0755);
  test_support::write_file(def, "/\x8a\xbf/K/\n");  // a kanji to "K"
  test_support::make_directory(path("work"));
  test_support::write_file(path("work") + "/doc.txt", "\x8a\xbf\n");

  test_support::RunOptions o;
  // The working directory holds no definition file, so the rule can only come through the patched
  // path.
  o.directory = path("work");
  auto r = test_support::run_program(copy, {"doc.txt"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dos(fmt(tolvane::msg::definition_start.shift_jis, {def})) +
                       "(\x81\x75\x8a\xbf\x81\x76\x81\xa8\x81\x75K\x81\x76)" +
                       dos(fmt(tolvane::msg::definition_end.shift_jis, {def})));
  // Both effects show here: the rule turned the kanji into "K", and LF became CR LF.
  EXPECT_EQ(test_support::read_file(path("work") + "/doc.txt"), "K\r\n");
}

}  // namespace
}  // namespace cli
