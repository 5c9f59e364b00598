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

// Under UTF-8 every "." and separator byte counts: none is inside a character.
TEST(BackupName, Utf8NamesAreLookedAtByteByByte) {
  const std::string kNihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語, last byte 0x9E
  const struct {
    std::string name;
    std::string backup;
  } cases[] = {
      {kNihongo + ".txt", kNihongo + ".bak"},
      {"\xe8\xa1\xa8.txt", "\xe8\xa1\xa8.bak"},                 // 表
      {"\xe3\x82\xbd.TXT", "\xe3\x82\xbd.bak"},                 // ソ
      {kNihongo + ".d/" + kNihongo, kNihongo + ".d/" + kNihongo + ".bak"},
      {"\x83\x5c.txt", "\x83\x5c.bak"},
      {"x.\x83\x5creadme", "x.\x83\x5creadme.bak"},  // a lone 0x83, then a separator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup_name(c.name, Charset::utf8), c.backup) << c.name;
  }
  EXPECT_EQ(backup_name(kNihongo + ".txt"), kNihongo + ".txt.bak");  // as Shift-JIS
  EXPECT_TRUE(has_backup_extension(kNihongo + ".BAK", Charset::utf8));
  EXPECT_FALSE(has_backup_extension(kNihongo + ".bak", Charset::shift_jis));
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
