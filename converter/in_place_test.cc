#include "in_place.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "files.h"
#include "host.h"
#include "platform/file_system.h"

namespace tolvane {
namespace {

TEST(RewriteName, IsHiddenBesideTheFileAndSaysWhatItIs) {
  const struct {
    const char* path;
    int slot;
    const char* name;
  } cases[] = {
      {"x.txt", 0, ".x.txt.tolvane-new"},
      {"x.txt", 1, ".x.txt.tolvane-old"},
      {"dir.d/readme", 0, "dir.d/.readme.tolvane-new"},
      {"a\\b/c.doc", 0, "a\\b/.c.doc.tolvane-new"},
      // The 0x5C of a double-byte character is no separator.
      {"\x83\x5c.txt", 0, ".\x83\x5c.txt.tolvane-new"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_name(c.path, c.slot), c.name) << c.path;
}

// A name near the system's 255-byte limit keeps its start and a hash of the
// whole, so that the hidden name still fits and two such names stay two.
TEST(RewriteName, ALongNameStaysWithinTheLimitAndApartFromItsNeighbours) {
  const std::string a = "d/" + std::string(250, 'x') + "a";
  const std::string b = "d/" + std::string(250, 'x') + "b";
  const std::string hidden_a = rewrite_name(a, 0), hidden_b = rewrite_name(b, 0);
  EXPECT_LE(hidden_a.size() - 2, 255u);
  EXPECT_EQ(hidden_a.substr(0, 3), "d/.");
  EXPECT_NE(hidden_a, hidden_b);
  EXPECT_EQ(hidden_a, rewrite_name(a, 0));
}

// The library call tells what became of the file and prints nothing.
TEST(ConvertInPlace, ReturnsWhatBecameOfTheFile) {
  test_support::TempDir dir;
  RuleIndex rules;
  ASSERT_TRUE(rules.build(nullptr));
  auto work = std::make_unique<InPlaceWork>();
  const std::string file = dir / "f.txt";
  test_support::write_file(file, "a\n");
  using Outcome = InPlaceResult::Outcome;
  EXPECT_EQ(convert_in_place(file, rules, {}, *work).outcome, Outcome::kConverted);
  EXPECT_EQ(test_support::read_file(file), "a\r\n");
  EXPECT_EQ(test_support::read_file(dir / "f.bak"), "a\n");
  EXPECT_EQ(convert_in_place(file, rules, {}, *work).outcome, Outcome::kUnchanged);
  InPlaceResult missing = convert_in_place(dir / "none.txt", rules, {}, *work);
  EXPECT_EQ(missing.outcome, Outcome::kFailed);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(convert_in_place(dir.path(), rules, {}, *work).outcome, Outcome::kDirectory);
  EXPECT_EQ(convert_in_place(dir / "f.bak", rules, {}, *work).outcome, Outcome::kBackupName);
}

// Reads the file and writes it again with a mark behind: enough to tell a
// rewrite, and which file it rewrote.
int copy_with_mark(void*, platform::FileHandle in, TextWriter& out, const std::string&) {
  uint8_t buffer[4096];
  long got;
  while ((got = platform::read_bytes(in, buffer, sizeof buffer)) > 0) {
    out.write_dos_text(buffer, static_cast<size_t>(got));
  }
  static const uint8_t kMark[] = {'*'};
  out.write_dos_text(kMark, 1);
  return got < 0 ? errno : 0;
}

// What a folder holds under each of `names`: the contents, "link to ..." or
// "none".
std::string what_is_there(const std::string& dir, std::initializer_list<const char*> names) {
  std::string seen;
  for (const char* name : names) {
    std::filesystem::path path = test_support::file_path(dir + "/" + name);
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
      seen += std::string(name) + ": link to " + std::filesystem::read_symlink(path).string();
    } else if (std::filesystem::is_regular_file(path, error)) {
      seen += std::string(name) + ": " + test_support::read_file(dir + "/" + name);
    } else {
      seen += std::string(name) + (std::filesystem::exists(path, error) ? ": other" : ": none");
    }
    seen += "; ";
  }
  return seen;
}

// A name that a listing gave as a file ends as the same name looked up
// first, whatever stands there now: a file, a link to one (which stays a
// link), a directory, nothing, a backup or a link to one.
TEST(ConvertInPlace, ANameListedAsAFileEndsAsOneLookedUp) {
  auto work = std::make_unique<InPlaceWork>();
  TextConversion conversion{copy_with_mark, nullptr};
  using Outcome = InPlaceResult::Outcome;
  const struct {
    const char* name;
    Outcome outcome;
    bool needs_links;
  } cases[] = {{"f.txt", Outcome::kConverted, false}, {"l.txt", Outcome::kConverted, true},
               {"d.txt", Outcome::kDirectory, false}, {"none.txt", Outcome::kFailed, false},
               {"f.bak", Outcome::kBackupName, false}, {"lb.txt", Outcome::kBackupName, true}};
  for (const auto& c : cases) {
    test_support::TempDir plain, listed;
    bool linked = true;
    for (const test_support::TempDir* dir : {&plain, &listed}) {
      test_support::write_file(*dir / "f.txt", "a\n");
      test_support::write_file(*dir / "f.bak", "b\n");
      test_support::write_file(*dir / "t.txt", "t\n");
      test_support::make_directory(*dir / "d.txt");
      std::error_code error;  // a symbolic link takes a right a test cannot count on
      std::filesystem::create_symlink("t.txt", test_support::file_path(*dir / "l.txt"), error);
      if (!error) {
        std::filesystem::create_symlink("f.bak", test_support::file_path(*dir / "lb.txt"), error);
      }
      linked = linked && !error;
    }
    if (c.needs_links && !linked) continue;
    InPlaceResult looked = rewrite_in_place(plain / c.name, Charset::shift_jis, conversion, *work);
    InPlaceResult direct =
        rewrite_in_place(listed / c.name, Charset::shift_jis, conversion, *work, {}, true);
    EXPECT_EQ(looked.outcome, c.outcome) << c.name;
    EXPECT_EQ(direct.outcome, looked.outcome) << c.name;
    EXPECT_EQ(direct.error, looked.error) << c.name;
    auto names = {"f.txt", "f.bak", "t.txt", "t.bak", "l.txt", "l.bak", "lb.txt", "d.txt"};
    EXPECT_EQ(what_is_there(listed.path(), names), what_is_there(plain.path(), names)) << c.name;
  }
}

}  // namespace
}  // namespace tolvane
