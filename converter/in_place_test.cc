#include "in_place.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "files.h"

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

}  // namespace
}  // namespace tolvane
