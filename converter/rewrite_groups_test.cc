#include "rewrite_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"

namespace tolvane {
namespace {

using Groups = std::vector<std::vector<size_t>>;

TEST(RewriteGroups, NamesThatMayTouchOneFileOrBackupStayTogetherInOrder) {
  test_support::TempDir dir;
  test_support::make_directory(dir / "d");
  test_support::make_directory(dir / "e");
  for (const char* name : {"d/a.txt", "d/a.doc", "d/A.TXT", "d/b.txt", "d/c", "d/c.txt",
                           "e/a.txt", "e/b.txt"}) {
    test_support::write_file(dir / name, "x\n");
  }
  const std::string d = dir / "d/";
  const std::string e = dir / "e/";
  const struct {
    std::vector<std::string> names;
    Groups groups;
  } cases[] = {
      // a.txt, a.doc and A.TXT share the backup a.bak (A.bak where case counts).
      {{d + "a.txt", d + "b.txt", d + "a.doc", d + "A.TXT"}, {{0, 2, 3}, {1}}},
      // readme and readme.txt both back up as readme.bak.
      {{d + "c.txt", d + "b.txt", d + "c"}, {{0, 2}, {1}}},
      // One file under two spellings; a name in another folder is another file.
      {{d + "b.txt", e + "b.txt", dir / "d/./b.txt"}, {{0, 2}, {1}}},
      // Names that are not there yet are grouped by their backup names alone.
      {{d + "new.txt", d + "new.doc", e + "new.txt"}, {{0, 1}, {2}}},
      {{e + "a.txt", e + "b.txt"}, {{0}, {1}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewrite_groups(c.names, Charset::shift_jis), c.groups) << c.names.size();
  }
}

}  // namespace
}  // namespace tolvane
