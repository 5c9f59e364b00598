#include "rewrite_groups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "host.h"
#include "platform/file_system.h"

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

// One file under names in two folders: a hard link, and a symbolic link whose
// own name shares a backup with a third name there.
TEST(RewriteGroups, LinksAcrossFoldersStayWithWhatTheyName) {
  test_support::TempDir dir;
  test_support::make_directory(dir / "d");
  test_support::make_directory(dir / "e");
  for (const char* name : {"d/a.txt", "d/b.txt", "e/c.txt", "e/s.doc"}) {
    test_support::write_file(dir / name, "x\n");
  }
  std::filesystem::create_hard_link(test_support::file_path(dir / "d/a.txt"),
                                    test_support::file_path(dir / "e/h.txt"));
  const std::string d = dir / "d/";
  const std::string e = dir / "e/";
  EXPECT_EQ(rewrite_groups({d + "a.txt", e + "c.txt", d + "b.txt", e + "h.txt"}, Charset::shift_jis),
            (Groups{{0, 3}, {1}, {2}}));
  if (test_support::kWindows) return;  // a symbolic link takes a right a test cannot count on
  std::filesystem::create_symlink("../d/b.txt", test_support::file_path(dir / "e/s.txt"));
  // e/s.txt rewrites d/b.txt, and its own name backs up as e/s.bak, like e/s.doc.
  EXPECT_EQ(rewrite_groups({d + "b.txt", e + "c.txt", e + "s.doc", d + "a.txt", e + "s.txt"},
                           Charset::shift_jis),
            (Groups{{0, 2, 4}, {1}, {3}}));
}

// Keys made from the file numbers of a listing are those of a look-up of
// each name, hard links included; and a folder whose listing gives numbers
// that its look-ups do not (stacked file systems) is looked up name by name.
TEST(RewriteGroups, KeysFromAListingAreThoseOfALookUp) {
  test_support::TempDir dir;
  test_support::make_directory(dir / "d");
  for (const char* name : {"d/a.txt", "d/a.doc", "d/b.txt"}) test_support::write_file(dir / name, "x\n");
  std::filesystem::create_hard_link(test_support::file_path(dir / "d/b.txt"),
                                    test_support::file_path(dir / "d/h.txt"));
  const std::string d = dir / "d/";
  const std::vector<std::string> names = {d + "a.txt", d + "b.txt", d + "a.doc", d + "h.txt"};
  auto same = [](const RewriteKeys& a, const RewriteKeys& b) {
    return a.file == b.file && a.backup == b.backup && a.link_backup == b.link_backup;
  };
  for (bool listing_agrees : {true, false}) {
    FolderMemo listed_memo;
    FolderMemo looked_memo;
    for (size_t i = 0; i < names.size(); ++i) {
      platform::FileIdentity id;
      ASSERT_TRUE(platform::file_identity(names[i].c_str(), &id));
      uint64_t number = listing_agrees || i > 0 ? id.file_number : id.file_number + 1;
      RewriteKeys listed = listed_file_keys(names[i], number, Charset::shift_jis, &listed_memo);
      RewriteKeys looked = rewrite_keys(names[i], Charset::shift_jis, &looked_memo);
      EXPECT_TRUE(same(listed, looked)) << names[i] << " " << listing_agrees;
    }
  }
}

// Against joining every pair that shares a key, on keys drawn from a few
// values, many of them alike in their low bits so that the table's probes
// run long.
TEST(RewriteGroups, GroupsAreThoseOfEveryPairThatSharesAKey) {
  std::mt19937 random(16);
  for (int round = 0; round < 200; ++round) {
    size_t count = random() % 60;
    std::vector<RewriteKeys> keys(count);
    auto draw = [&random]() -> uint64_t {
      unsigned kind = random() % 4;
      if (kind == 0) return 0;
      return (static_cast<uint64_t>(random() % 12) << (kind == 1 ? 40 : 0)) + (kind == 3 ? 1 : 0);
    };
    for (RewriteKeys& k : keys) k = {draw(), draw(), draw()};
    std::vector<size_t> label(count);
    for (size_t i = 0; i < count; ++i) label[i] = i;
    auto shares = [](const RewriteKeys& a, const RewriteKeys& b) {
      for (uint64_t x : {a.file, a.backup, a.link_backup}) {
        if (x != 0 && (x == b.file || x == b.backup || x == b.link_backup)) return true;
      }
      return false;
    };
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
          if (label[j] < label[i] && shares(keys[i], keys[j])) {
            label[i] = label[j];
            changed = true;
          }
        }
      }
    }
    Groups expected;
    std::vector<size_t> group_of(count);
    for (size_t i = 0; i < count; ++i) {
      if (label[i] == i) {
        group_of[i] = expected.size();
        expected.emplace_back();
      }
      expected[group_of[label[i]]].push_back(i);
    }
    ASSERT_EQ(group_by_keys(keys), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace tolvane
