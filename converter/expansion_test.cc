#include "expansion.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "messages.h"
#include "host.h"
#include "platform/file_system.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names take(char** list) {
  Names names;
  for (char** p = list; *p != nullptr; ++p) names.push_back(*p);
  free_expansion(list);
  return names;
}

Names expand(const std::string& argument, Charset charset = Charset::shift_jis) {
  char** names = nullptr;
  Fault fault = expand_argument(argument.c_str(), &names, charset);
  EXPECT_EQ(fault, nullptr) << argument << ": " << fault->shift_jis;
  return fault == nullptr ? take(names) : Names{};
}

Names braces(const std::string& argument, Charset charset = Charset::shift_jis) {
  char** words = nullptr;
  Fault fault = brace_words(argument.c_str(), &words, charset);
  EXPECT_EQ(fault, nullptr) << argument << ": " << fault->shift_jis;
  return fault == nullptr ? take(words) : Names{};
}

// The text of the fault that refuses the argument, or "" when it expands.
std::string expand_fault(const std::string& argument) {
  char** names = nullptr;
  Fault fault = expand_argument(argument.c_str(), &names);
  if (fault == nullptr) take(names);
  return fault != nullptr ? fault->shift_jis : "";
}

std::string brace_fault(const std::string& argument) {
  char** words = nullptr;
  Fault fault = brace_words(argument.c_str(), &words);
  if (fault == nullptr) take(words);
  return fault != nullptr ? fault->shift_jis : "";
}

// Expected names as expansion hands them out: with the platform's separator.
Names native(Names names) { return test_support::native_separators(std::move(names)); }

TEST(BraceExpansion, GivesTheWordsInTheOrderWritten) {
  const struct {
    std::string argument;
    Names words;
  } cases[] = {
      {"abc", {"abc"}},
      {"{a,b,c}", {"a", "b", "c"}},
      {"x{a,b}y", {"xay", "xby"}},
      {"{a,b}{c,d}", {"ac", "ad", "bc", "bd"}},
      {"{a,b}/{c,d}.txt", {"a/c.txt", "a/d.txt", "b/c.txt", "b/d.txt"}},
      // Empty groups and empty alternatives.
      {"x{}y", {}},
      {"x{}y{a,b}", {}},
      {"x{a,}y", {"xay"}},
      {"x{,a}y", {"xy", "xay"}},
      {"x{,}y", {"xy"}},
      {"{a,,b}", {"a", "", "b"}},
      // Groups do not nest: the first closing brace ends the group.
      {"{a,{b,c}}", {"a}", "b", "c}"}},
      // Quoted braces and commas stay in the word with their quote.
      {"'{a,b}", {"'{a,b}"}},
      {"{a',b,c}", {"a',b", "c"}},
      {"{a'}b,c}", {"a'}b", "c"}},
      {"''{a,b}", {"''{a,b}"}},
      // Double-byte characters are stepped over whole: 0x83 0x7B and 0x83
      // 0x7D end in the bytes of "{" and "}".
      {"\x83\x7b{a,b}", {"\x83\x7b" "a", "\x83\x7b" "b"}},
      {"{a\x83\x7d,b}", {"a\x83\x7d", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(braces(c.argument), c.words) << c.argument;
}

TEST(BraceExpansion, UnmatchedBracesAndLongArgumentsAreRefused) {
  for (const char* argument : {"a{b", "[{]x", "{a'}", "{a,b'}"}) {
    EXPECT_EQ(brace_fault(argument), "unmatched '}'") << argument;
    EXPECT_EQ(expand_fault(argument), "unmatched '}'") << argument;
  }
  EXPECT_EQ(expand_fault(std::string(512, 'a')), "pathname too long");
  EXPECT_EQ(expand(std::string(511, 'a')), Names{std::string(511, 'a')});
}

TEST(Expansion, WordsWithoutWildcardsComeBackAsTyped) {
  const struct {
    std::string argument;
    Names names;
  } cases[] = {
      {"no-such-file.txt", {"no-such-file.txt"}},
      {"./foo.txt", {"./foo.txt"}},  // not shortened
      {"a\\b/c", {"a/b/c"}},
      {"'2a.txt", {"*.txt"}},
      {"'{a,b}", {"{a,b}"}},
      {"x{a,b}", {"xa", "xb"}},
      {"\x83\x5c\\x", {"\x83\x5c/x"}},  // a trail byte 0x5C is no separator
      {"A:foo", {"A:foo"}},             // a drive letter or not, nothing to expand
      {"{,}", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.argument), native(c.names)) << c.argument;
}

// Walks over a real directory tree, the test's current directory while it
// runs. Expected names are put in the order the directory lists them, which
// the walk must keep.
class ExpansionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(test_support::file_path(dir.path()));
  }
  void TearDown() override { fs::current_path(saved_); }

  void files(std::initializer_list<std::string> names) {
    for (const auto& n : names) test_support::write_file(dir / n, n);
  }
  void directories(std::initializer_list<std::string> names) {
    for (const auto& n : names) test_support::make_directory(dir / n);
  }

  // `names` (inside `directory`, relative to the test's directory) in the
  // order that directory lists them, each with `prefix` in front, with the
  // platform's separator.
  Names in_listing_order(const std::string& directory, Names names,
                         const std::string& prefix = "") const {
    return test_support::in_listing_order(dir / directory, std::move(names), prefix);
  }

  // A tree of mixed case with files, subdirectories, a hidden file and a
  // name that begins with a dot (never matched, listed or not).
  void make_tree() {
    directories({"sub", "Sub2", "other.c"});
    files({"foo.c", "BAR.C", "Baz.h", "readme", ".dot.c", "sub/x.c", "sub/Y.C", "sub/notes.txt",
           "Sub2/z.c"});
    test_support::write_hidden_file(dir.path(), "hidden.c", "");
  }

  test_support::TempDir dir;

 private:
  fs::path saved_;
};

TEST_F(ExpansionTest, WildcardsMatchWithoutRegardToCaseInListingOrder) {
  make_tree();
  Names c_files = in_listing_order(".", {"foo.c", "BAR.C", "other.c"});
  EXPECT_EQ(expand("*.c"), c_files);
  EXPECT_EQ(expand("*.C"), c_files);
  Names all = in_listing_order(".", {"sub", "Sub2", "other.c", "foo.c", "BAR.C", "Baz.h", "readme"});
  EXPECT_EQ(expand("*"), all);
  EXPECT_EQ(expand("*/"), all);  // a trailing separator changes nothing
  EXPECT_EQ(expand(".*"), Names{});
  EXPECT_EQ(expand("*.?"), in_listing_order(".", {"foo.c", "BAR.C", "Baz.h", "other.c"}));
  EXPECT_EQ(expand("[a-c]*"), in_listing_order(".", {"BAR.C", "Baz.h"}));
  EXPECT_EQ(expand("[^a-r]*"), in_listing_order(".", {"sub", "Sub2"}));
  EXPECT_EQ(expand("nothing*"), Names{});
}

TEST_F(ExpansionTest, SubdirectoriesAreWalkedDepthFirst) {
  make_tree();
  Names expected;
  for (const std::string& d : in_listing_order(".", {"sub", "Sub2", "other.c"})) {
    Names inside = d == "sub" ? Names{"x.c", "Y.C"} : d == "Sub2" ? Names{"z.c"} : Names{};
    for (const auto& n : in_listing_order(d, inside, d + "/")) expected.push_back(n);
  }
  EXPECT_EQ(expand("*/*.c"), expected);
  EXPECT_EQ(expand("*\\*.c"), expected);
  // The last component is matched even without wildcards, and names come
  // back as listed.
  EXPECT_EQ(expand("*/X.C"), native({"sub/x.c"}));
  // Files are not walked into, literally or by wildcard.
  EXPECT_EQ(expand("foo.c/*"), Names{});
  EXPECT_EQ(expand("f*/*"), Names{});
}

TEST_F(ExpansionTest, LiteralComponentsAreStepsTakenAsTyped) {
  make_tree();
  Names sub_c = in_listing_order("sub", {"x.c", "Y.C"}, "sub/");
  EXPECT_EQ(expand("sub/*.c"), sub_c);
  EXPECT_EQ(expand("./sub/./*.C"), sub_c);
  EXPECT_EQ(expand("sub/../sub/x*"), native({"sub/../sub/x.c"}));
  EXPECT_EQ(expand("nodir/*.c"), Names{});
  EXPECT_EQ(expand(dir.path() + "/s*/x.c"), native({dir.path() + "/sub/x.c"}));

  fs::current_path("sub");
  EXPECT_EQ(expand("../*.c"), in_listing_order(".", {"foo.c", "BAR.C", "other.c"}, "../"));
}

TEST_F(ExpansionTest, NamesAreKeptAsListed) {
  files({"my file.txt", "your file.txt"});
  EXPECT_EQ(expand("*.txt"), in_listing_order(".", {"my file.txt", "your file.txt"}));
  if (!test_support::takes_shift_jis_names()) GTEST_SKIP() << "the system code page is not 932";
  // A double-byte character whose second byte is 0x5C, the backslash.
  directories({"\x83\x5c"});
  files({"\x83\x5c.txt", "\x83\x5c/in.c"});
  EXPECT_EQ(expand("\x83\x5c*"), in_listing_order(".", {"\x83\x5c", "\x83\x5c.txt"}));
  EXPECT_EQ(expand("\x83\x5c/*.c"), native({"\x83\x5c/in.c"}));
}

// UTF-8 names, as file managers write them: the last byte of 語 is 0x9E, a
// Shift-JIS lead byte that would take the "." or the brace behind it.
TEST_F(ExpansionTest, Utf8NamesAreWalkedCharacterByCharacter) {
  if (!test_support::takes_utf8_names()) GTEST_SKIP() << "the system code page is not UTF-8";
  const std::string memo = "\xe3\x83\xa1\xe3\x83\xa2.txt";                  // メモ.txt
  const std::string hyou = "\xe8\xa1\xa8.txt";                                 // 表.txt
  const std::string nihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";  // 日本語.txt
  const std::string go_dir = "\xe8\xaa\x9e";                                   // 語
  files({memo, hyou, nihongo, "plain.TXT"});
  directories({go_dir});
  files({go_dir + "/in.c"});
  const Charset u = Charset::utf8;
  EXPECT_EQ(expand("*.txt", u), in_listing_order(".", {memo, hyou, nihongo, "plain.TXT"}));
  EXPECT_EQ(expand("?.txt", u), Names{hyou});
  EXPECT_EQ(expand("[\xe6\x97\xa5\xe6\x9c\x88]*.txt", u), Names{nihongo});  // [日月]*.txt
  EXPECT_EQ(expand(go_dir + "/*.c", u), native({go_dir + "/in.c"}));
  EXPECT_EQ(expand("{" + go_dir + ",x}/*.c", u), native({go_dir + "/in.c"}));
  EXPECT_EQ(braces(go_dir + "{a,b}", u), (Names{go_dir + "a", go_dir + "b"}));
  EXPECT_EQ(expand(go_dir + "/in.c", u), native({go_dir + "/in.c"}));
}

TEST_F(ExpansionTest, ADriveLetterIsAPartOfANameWhereThereAreNoDrives) {
  if (test_support::kWindows) GTEST_SKIP() << "Windows has drive letters, tested below";
  files({"a:x.c"});
  EXPECT_EQ(expand("a:*.c"), Names{"a:x.c"});
}

// "x:" alone is the drive's current directory, and "x:\" its root; the
// letter is given as the upper-case one, and the rest as typed or listed.
TEST_F(ExpansionTest, DriveLettersNameTheDriveOrItsCurrentDirectory) {
  if (!test_support::kWindows) GTEST_SKIP() << "drive letters exist on Windows only";
  files({"foo.c", "Bar.C", "baz.h"});
  const std::string& here = dir.path();  // "C:/users/...", our current directory
  ASSERT_TRUE(here.size() > 3 && here[1] == ':' && here[2] == '/') << here;
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(here[0])));
  const std::string typed(1, static_cast<char>(std::tolower(static_cast<unsigned char>(here[0]))));
  const Names c_files = in_listing_order(".", {"foo.c", "Bar.C"});

  Names expected;
  for (const auto& n : c_files) expected.push_back(drive + std::string(":.\\") + n);
  EXPECT_EQ(expand(typed + ":*.c"), expected);

  // From the root, through a first component found by a wildcard.
  size_t first_end = here.find('/', 3);
  ASSERT_NE(first_end, std::string::npos) << here;
  std::string pattern =
      typed + ":\\" + here.substr(3, first_end - 4) + "?" + here.substr(first_end);
  expected.clear();
  for (const auto& n : c_files) {
    expected.push_back(test_support::native_separators(drive + here.substr(1) + "/" + n));
  }
  EXPECT_EQ(expand(pattern + "/*.c"), expected);
}

TEST_F(ExpansionTest, SetsNeverSplitTheirComponent) {
  directories({"sub"});
  files({"x", "sub/x"});
  // No name holds a backslash on Windows: there the set simply finds nothing.
  if (!test_support::kWindows) files({"a\\b"});
  // 92 member bytes: the count byte is the separator's byte value.
  EXPECT_EQ(expand("[" + std::string(91, 'q') + "x]"), Names{"x"});
  EXPECT_EQ(expand("a[\\]b"), test_support::kWindows ? Names{} : Names{"a\\b"});
  // An empty set leaves a count byte of 0 inside the component.
  EXPECT_EQ(expand("[^]ub/x"), native({"sub/x"}));
  EXPECT_EQ(expand("[]ub/x"), Names{});
}

TEST_F(ExpansionTest, AlternativesAndArgumentsKeepTheirOrderAndDuplicates) {
  files({"ab1.c", "a2.c", "b.c"});
  Names expected = in_listing_order(".", {"ab1.c", "a2.c"});
  expected.push_back("ab1.c");
  EXPECT_EQ(expand("{a,ab}*.c"), expected);
  EXPECT_EQ(expand("{b*,zz,b.c,a2.c}"), (Names{"b.c", "zz", "b.c", "a2.c"}));
}

TEST_F(ExpansionTest, SymbolicLinksToDirectoriesAreWalked) {
  SKIP_ON_WINDOWS("making a symbolic link takes a right that a test cannot count on");
  make_tree();
  fs::create_directory_symlink("sub", "link");
  fs::create_symlink("foo.c", "flink");
  fs::create_symlink("missing", "dead");
  EXPECT_EQ(expand("l*/x.c"), Names{"link/x.c"});
  EXPECT_EQ(expand("*link"), in_listing_order(".", {"link", "flink"}));
  EXPECT_EQ(expand("{f,d}*/*"), Names{});
}

TEST_F(ExpansionTest, ADirectoryMayListTwoHundredEntries) {
  directories({"big"});
  // 198 files, "." and "..": 200 entries; hidden names do not count.
  for (int i = 0; i < 198; ++i) test_support::write_file(dir / ("big/f" + std::to_string(i)), "");
  for (int i = 0; i < 5; ++i) {
    test_support::write_hidden_file(dir / "big", "h" + std::to_string(i), "");
  }
  EXPECT_EQ(expand("big/*").size(), 198u);
}

TEST_F(ExpansionTest, TooManyEntriesAreRefusedMatchingOrNot) {
  directories({"big"});
  for (int i = 0; i < 199; ++i) test_support::write_file(dir / ("big/f" + std::to_string(i)), "");
  for (const char* argument : {"big/*", "big/none*", "*/x"}) {
    EXPECT_EQ(expand_fault(argument), "Too many files in directory") << argument;
  }
  // Inside a hidden directory "." comes back hidden too on Windows; it is an
  // entry all the same.
  const std::string hidden = test_support::make_hidden_directory(dir.path(), "hid");
  for (int i = 0; i < 199; ++i) {
    test_support::write_file(dir / (hidden + "/f" + std::to_string(i)), "");
  }
  EXPECT_EQ(expand_fault(hidden + "/*"), "Too many files in directory");
}

// Lists ahead on the calling thread, counting what it listed.
struct CountingLister final : ListingAhead {
  std::vector<std::string> listed;
  void list(const std::vector<std::string>& directories, size_t enough,
            std::vector<DirectoryEntries>* entries) override {
    for (size_t i = 0; i < directories.size(); ++i) {
      list_entries(directories[i].c_str(), enough, &(*entries)[i]);
      listed.push_back(directories[i]);
    }
  }
};

// Directories listed before the walk reaches them give the names, and the
// refusals, of directories listed as it reaches them: deeper levels, a
// literal step between two wildcards, alternatives that walk one folder
// twice, and a folder of too many entries among the ones listed ahead.
TEST_F(ExpansionTest, ListingAheadChangesNothing) {
  make_tree();
  directories({"sub/deep", "sub/deep2", "Sub2/deep", "many", "many/a", "many/b"});
  files({"sub/deep/q.c", "sub/deep2/r.c", "Sub2/deep/s.c", "many/a/t.c", "many/b/u.c"});
  const struct {
    const char* argument;
    bool lists_ahead;
  } cases[] = {
      {"*/*.c", true},         {"s*/*/*", true},       {"*/deep/*.c", false},
      {"{s*,S*}/*.c", true},   {"*/*", true},          {"m*/*/*.c", true},
      {"*/*.zz", true},        {"[s]*/*", true},       {"*", false},
  };
  for (const auto& c : cases) {
    char** plain = nullptr;
    char** ahead = nullptr;
    CountingLister lister;
    ASSERT_EQ(expand_argument(c.argument, &plain, Charset::shift_jis), nullptr) << c.argument;
    ASSERT_EQ(expand_argument(c.argument, &ahead, Charset::shift_jis, &lister), nullptr)
        << c.argument;
    EXPECT_EQ(take(ahead), take(plain)) << c.argument;
    EXPECT_EQ(!lister.listed.empty(), c.lists_ahead) << c.argument;
  }
  for (int i = 0; i < 199; ++i) test_support::write_file(dir / ("many/b/f" + std::to_string(i)), "");
  for (const char* argument : {"m*/*/*.c", "many/*/none*"}) {
    char** names = nullptr;
    CountingLister lister;
    EXPECT_EQ(expand_argument(argument, &names, Charset::shift_jis, &lister),
              &msg::too_many_files)
        << argument;
    EXPECT_EQ(lister.listed.size(), 2u) << argument;
  }
}

// Each name comes with the file number its listing gave: a regular file's,
// as a look-up of it tells, on POSIX; 0 for a link, a directory, a word
// taken as typed, and wherever the listing tells none. Listing ahead gives
// the same numbers.
TEST_F(ExpansionTest, NamesComeWithTheFileNumbersTheirListingGave) {
  make_tree();
  if (!test_support::kWindows) fs::create_symlink("foo.c", "flink");
  const char* argument = "{*.c,readme,fl*,s*}";
  CountingLister lister;
  for (ListingAhead* ahead : {static_cast<ListingAhead*>(nullptr), static_cast<ListingAhead*>(&lister)}) {
    char** names = nullptr;
    std::vector<uint64_t> numbers{7};  // cleared first
    ASSERT_EQ(expand_argument(argument, &names, Charset::shift_jis, ahead, &numbers), nullptr);
    Names got = take(names);
    ASSERT_EQ(numbers.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      platform::FileIdentity id;
      bool regular_from_listing = !test_support::kWindows && got[i] != "readme" &&
                                  fs::is_regular_file(fs::symlink_status(got[i]));
      uint64_t expected = 0;
      if (regular_from_listing) {
        ASSERT_TRUE(platform::file_identity(got[i].c_str(), &id)) << got[i];
        expected = id.file_number;
      }
      EXPECT_EQ(numbers[i], expected) << got[i];
    }
  }
}

TEST_F(ExpansionTest, PathsLongerThan126BytesAreRefused) {
  const char* kTooLong = "Path name length exceed";
  // A found name: "./" and 124 bytes make 126.
  test_support::write_file(dir / std::string(124, 'n'), "");
  EXPECT_EQ(expand("n*"), Names{std::string(124, 'n')});
  test_support::write_file(dir / std::string(125, 'm'), "");
  EXPECT_EQ(expand_fault("m*"), kTooLong);
  // The search path of a directory taken over from a literal step:
  // "./", 120 bytes, "/*.*" make 126.
  EXPECT_EQ(expand(std::string(120, 'd') + "/*"), Names{});
  EXPECT_EQ(expand_fault(std::string(121, 'd') + "/*"), kTooLong);
  // A literal step itself: "./", 125 bytes.
  EXPECT_EQ(expand_fault(std::string(125, 'd') + "/x/*"), kTooLong);
  // One pattern component holds at most 127 bytes.
  EXPECT_EQ(expand("*" + std::string(126, 'a')), Names{});
  EXPECT_EQ(expand_fault("*" + std::string(127, 'a')), kTooLong);
}

TEST_F(ExpansionTest, PatternErrorsAreRefusals) {
  files({"a"});
  EXPECT_EQ(expand_fault("x\x01"), "Invalid character in string");
  EXPECT_EQ(expand_fault("[\x83\x4a]"), "kanji cannot be used in [..]");
  EXPECT_EQ(expand_fault("[b'\x07]"), "in set");
  EXPECT_EQ(expand_fault("'\x07"), "internal");
}

}  // namespace
}  // namespace tolvane
