#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <string>

#include "files.h"

namespace {

namespace platform = tolvane::platform;
using platform::KeptBits;

// The bits a file ends up with after create_for_writing, as path_status sees
// them.
unsigned created_bits(const std::string& path, unsigned given, KeptBits kept) {
  platform::FileHandle file = platform::create_for_writing(path.c_str(), given, kept);
  EXPECT_NE(file, platform::kNoFile);
  unsigned from_handle = 0;
  EXPECT_TRUE(platform::file_permissions(file, &from_handle));
  EXPECT_TRUE(platform::close_file(file));
  platform::PathStatus status;
  EXPECT_TRUE(platform::path_status(path.c_str(), &status));
  EXPECT_EQ(status.permissions, from_handle);
  return status.permissions;
}

#ifndef _WIN32
// The rewrite of a file keeps every mode bit; the installer's copies take the
// permission bits only. Either way the umask narrows nothing, and a file that
// existed gets the bits too.
TEST(CreateForWriting, GivesExactlyTheKeptBitsNewOrExisting) {
  test_support::TempDir dir;
  struct Case {
    unsigned given;
    KeptBits kept;
    unsigned expected;
  } cases[] = {
      {0600, KeptBits::all_mode_bits, 0600},
      {0777, KeptBits::all_mode_bits, 0777},
      {02755, KeptBits::all_mode_bits, 02755},
      {02755, KeptBits::permission_bits, 0755},
      {0640, KeptBits::permission_bits, 0640},
  };
  for (const Case& c : cases) {
    std::string fresh = dir / ("new" + std::to_string(c.given));
    EXPECT_EQ(created_bits(fresh, c.given, c.kept), c.expected) << std::oct << c.given;
    std::string existing = dir / "existing";
    test_support::write_file(existing, "old");
    test_support::set_permissions(existing, 0644);
    EXPECT_EQ(created_bits(existing, c.given, c.kept), c.expected) << std::oct << c.given;
    EXPECT_EQ(test_support::read_file(existing), "");
  }
}
#endif

TEST(CreateForWriting, TheReadOnlyBitHoldsOnEveryPlatform) {
  test_support::TempDir dir;
  for (KeptBits kept : {KeptBits::all_mode_bits, KeptBits::permission_bits}) {
    std::string path = dir / "read_only";
    EXPECT_EQ(created_bits(path, 0444, kept) & 0222, 0u);
    EXPECT_TRUE(platform::remove_file(path.c_str()));  // read-only or not
    EXPECT_FALSE(test_support::file_exists(path));
  }
}

}  // namespace
