#include "backup_name.h"

#include <gtest/gtest.h>

#include "host.h"

namespace tolvane {
namespace {

TEST(BackupName, ReplacesTheExtensionOfTheLastComponent) {
  const struct {
    const char* name;
    const char* backup;
  } cases[] = {
      {"doc.txt", "doc.bak"},
      {"a.b.c", "a.b.bak"},
      {"readme", "readme.bak"},
      {"dir.x/readme", "dir.x/readme.bak"},
      {"dir.x\\readme", "dir.x\\readme.bak"},
      {"dir.x/a.txt", "dir.x/a.bak"},
      {".profile", ".bak"},
      {"a.\x83\x5c", "a.bak"},               // the 0x5C of a double-byte character is no separator
      {"\x83\x5c.txt", "\x83\x5c.bak"},
  };
  for (const auto& c : cases) EXPECT_EQ(backup_name(c.name), c.backup) << c.name;
}

// Only Windows has drive letters, so only there does a colon end a component.
TEST(BackupName, AColonSeparatesOnWindowsOnly) {
  EXPECT_EQ(backup_name("a:doc.txt"), "a:doc.bak");
  EXPECT_EQ(backup_name("x.d:readme"), test_support::kWindows ? "x.d:readme.bak" : "x.bak");
}

TEST(BackupName, RecognisesTheBakExtensionInAnyCase) {
  for (const char* name : {"old.bak", "OLD.BAK", "Old.Bak", "d/x.bAk"}) {
    EXPECT_TRUE(has_backup_extension(name)) << name;
  }
  for (const char* name : {"old.bak.txt", "bak", "dir.bak/file", "old.baks", "oldbak"}) {
    EXPECT_FALSE(has_backup_extension(name)) << name;
  }
}

}  // namespace
}  // namespace tolvane
