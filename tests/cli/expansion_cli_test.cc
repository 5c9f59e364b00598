// File arguments with wildcards and brace groups, run for real: which files
// the converter takes, in which order, and how a bad argument ends the run.
#include <cctype>
#include <string>
#include <vector>

#include "cli_helpers.h"

namespace cli {
namespace {

using Names = std::vector<std::string>;

class ExpansionCli : public CliTest {
 protected:
  // Every file holds its own name as the converter names it (with the
  // platform's separator), so the converted text shows which files were
  // taken and in which order.
  void SetUp() override { write("tolvane.def", ""); }
  void files(std::initializer_list<std::string> names) {
    for (const auto& n : names) write(n, test_support::native_separators(n) + "\n");
  }

  // `names` of `directory` (relative to the test's directory) in the order
  // that directory lists them, each with `prefix` in front, with the
  // platform's separator.
  Names in_listing_order(const std::string& directory, Names names,
                         const std::string& prefix = "") const {
    return test_support::in_listing_order(path(directory), std::move(names), prefix);
  }

  static std::string converted(const Names& names) {
    std::string out;
    for (const auto& n : names) out += dos(n + "\n");
    return out;
  }
  static std::string now_converting(const Names& names) {
    std::string err;
    for (const auto& n : names) err += dos(fmt(tolvane::msg::now_converting.shift_jis, {n}));
    return err;
  }
};

TEST_F(ExpansionCli, StandardOutputGetsEveryMatchInListingOrder) {
  test_support::make_directory(path("sub"));
  files({"one.txt", "Two.TXT", "my notes.txt", ".dot.txt", "three.doc", "sub/four.txt"});
  test_support::write_hidden_file(dir.path(), "hidden.txt", "hidden\n");
  auto r = run({"-s", "*.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, converted(in_listing_order(".", {"one.txt", "Two.TXT", "my notes.txt"})));

  // Brace alternatives in the order written, each expanded in turn.
  r = run({"-s", "{sub/*,t*}.{doc,txt}"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      converted(test_support::native_separators(Names{"sub/four.txt", "three.doc", "Two.TXT"})));

  // An argument that stands for no name is reported as a missing file, once,
  // as typed; a word without wildcards is looked up as it stands.
  r = run({"-s", "nothing*", "'2a.txt", "x{}y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, system_error("nothing*", "No such file or directory") +
                       system_error("*.txt", "No such file or directory") +
                       system_error("x{}y", "No such file or directory"));
}

TEST_F(ExpansionCli, InPlaceRewritesEachMatchAndNamesIt) {
  test_support::make_directory(path("sub"));
  files({"sub/x.c", "sub/Z.C", "sub/y.h", "sub/w.txt"});
  auto r = run({"sub/*.{c,h}"});
  EXPECT_EQ(r.status, 0);
  Names expected = in_listing_order("sub", {"x.c", "Z.C"}, "sub/");
  expected.push_back(test_support::native_separators("sub/y.h"));
  EXPECT_EQ(r.err, now_converting(expected));
  for (const auto& n : expected) {
    EXPECT_EQ(read(n), dos(n + "\n")) << n;
    EXPECT_EQ(read(n.substr(0, n.size() - 2) + ".bak"), n + "\n") << n;
  }
  EXPECT_EQ(read("sub/w.txt"), test_support::native_separators("sub/w.txt") + "\n");
}

// "x:" names the drive's current directory, and the name handed on keeps
// it: the file is rewritten there and its backup stands beside it.
TEST_F(ExpansionCli, ADriveLetterTakesTheDrivesCurrentDirectory) {
  if (!test_support::kWindows) GTEST_SKIP() << "drive letters exist on Windows only";
  files({"x.txt"});
  const auto letter = static_cast<unsigned char>(dir.path()[0]);
  auto r = run({std::string(1, static_cast<char>(std::tolower(letter))) + ":*.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, now_converting({std::string(1, static_cast<char>(std::toupper(letter))) +
                                   ":.\\x.txt"}));
  EXPECT_EQ(read("x.txt"), dos("x.txt\n"));
  EXPECT_EQ(read("x.bak"), "x.txt\n");
}

TEST_F(ExpansionCli, AMatchingDirectoryIsReportedAndSkipped) {
  test_support::make_directory(path("sub"));
  files({"s.txt"});
  auto r = run({"-s", "s*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, converted({"s.txt"}));
  EXPECT_EQ(r.err, system_error("sub", "Is a directory"));
}

TEST_F(ExpansionCli, BadArgumentsEndTheRunWithStatus1) {
  test_support::make_directory(path("big"));
  for (int i = 0; i < 199; ++i) write("big/f" + std::to_string(i), "");
  const struct {
    std::string argument;
    std::string message;
  } cases[] = {
      {"a{b", "unmatched '}'"},
      {std::string(512, 'a'), "pathname too long"},
      {"x\x01", "Invalid character in string"},
      {"[\x83\x4a]", "kanji cannot be used in [..]"},
      {"[" + std::string(256, 'b') + "]", "too many characters in [..] (255 at most)"},
      {"[b'\x07]", "in set"},
      {"'\x07", "internal"},
      {std::string(121, 'd') + "/*", "Path name length exceed"},
      {"*" + std::string(127, 'a'), "Path name length exceed"},
      {"big/*", "Too many files in directory"},
      // 2^40 words, or 2^40 alternatives walked for no word at all: brace
      // groups may neither eat all memory nor run for ever.
      {[] { std::string a; for (int i = 0; i < 40; ++i) a += "{a,b}"; return a; }(),
       "brace groups give too many words"},
      {[] { std::string a; for (int i = 0; i < 40; ++i) a += "{a,b}"; return a + "{}"; }(),
       "brace groups give too many words"},
  };
  for (const auto& c : cases) {
    auto r = run({"-s", c.argument});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, dos(c.message + "\n"));
  }
}

TEST_F(ExpansionCli, FilesConvertedBeforeABadArgumentKeepTheirNewContents) {
  files({"first.txt"});
  auto r = run({"first.txt", "a{b", "never.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, now_converting({"first.txt"}) + dos("unmatched '}'\n"));
  EXPECT_EQ(read("first.txt"), dos("first.txt\n"));
  EXPECT_EQ(read("first.bak"), "first.txt\n");
}

}  // namespace
}  // namespace cli
