// The converter's command line, run for real: options, the definition path,
// filter mode, -s, and rewriting files in place with their backups.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_helpers.h"
#include "sjis_chars.h"

namespace cli {
namespace {

using namespace sjis;
const std::string definition_end = tolvane::msg::definition_end.shift_jis;
const std::string definition_start = tolvane::msg::definition_start.shift_jis;

// A definition file with one rule: the full-width space to an ASCII space.
const std::string kRule = "/" + kIdeoSpace + "/ /\n";
const std::string kRuleEcho = "(\x81\x75" + kIdeoSpace + "\x81\x76\x81\xa8\x81\x75 \x81\x76)";

std::string progress(const std::string& def, const std::string& echoes = kRuleEcho) {
  return dos(fmt(definition_start, {def})) + echoes + dos(fmt(definition_end, {def}));
}

std::string now_converting(const std::string& name) {
  return dos(fmt(tolvane::msg::now_converting.shift_jis, {name}));
}

class ConverterCli : public CliTest {
 protected:
  void SetUp() override { write("tolvane.def", kRule); }
};

TEST_F(ConverterCli, NoArgumentsShowsBannerAndUsage) {
  auto r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, usage(tolvane_exe()));
}

TEST_F(ConverterCli, UsageErrors) {
  const std::string kBadT = dos(tolvane::msg::bad_t_option.shift_jis);
  const struct {
    std::vector<std::string> args;
    std::string err_before_usage;
  } cases[] = {
      {{"-a", "-s"}, ""},                    // options only
      {{"-x", "f"}, dos("unknown option (-x)\n")},
      {{"-S", "f"}, dos("unknown option (-S)\n")},
      {{"--", "f"}, dos("unknown option (--)\n")},
      {{"--helpx", "f"}, dos("unknown option (--helpx)\n")},
      {{"--version=2", "f"}, dos("unknown option (--version=2)\n")},
      {{"--Help", "f"}, dos("unknown option (--Help)\n")},
      {{"-t", "f"}, kBadT},
      {{"-t", "my.def", "f"}, kBadT},        // the path must be attached
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, banner()) << c.args[0];
    EXPECT_EQ(r.err, c.err_before_usage + usage(tolvane_exe())) << c.args[0];
  }
}

// Asked for, help and the version are no errors: standard output, status 0,
// and nothing else done (no definition file is read, no file touched).
TEST_F(ConverterCli, HelpAndVersionGoToStandardOutputWithStatusZero) {
  write("f.txt", "x\n");
  const std::string help = banner() + usage(tolvane_exe()) + dos(tolvane::msg::usage_long_options.shift_jis);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, help},
      {{"-a", "--help", "f.txt"}, help},
      {{"--version"}, "tolvane 1.10\r\n"},
      {{"--version", "--help"}, "tolvane 1.10\r\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  EXPECT_EQ(read("f.txt"), "x\n");
  EXPECT_FALSE(exists("f.bak"));
  // Behind the first file argument, "--help" is a name like any other.
  auto r = run({"-s", "f.txt", "--help"});
  EXPECT_EQ(r.out, "x\r\n");
  EXPECT_EQ(r.err, system_error("--help", "No such file or directory"));
}

TEST_F(ConverterCli, FilterModeConvertsStandardInputToStandardOutput) {
  test_support::RunOptions o;
  o.input = "A" + kKan + "\r\nb" + kIdeoSpace + "c\n" + kHwKa + kHwDakuten + "\x1a" "lost\n";
  write("ignored.txt", "x");
  auto r = run({"-", "ignored.txt"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "A " + kKan + "\r\nb c\r\n" + kGa);
  EXPECT_EQ(read("ignored.txt"), "x");
  EXPECT_FALSE(exists("ignored.bak"));
}

TEST_F(ConverterCli, OptionsAreSelectedByTheirSecondCharacter) {
  test_support::RunOptions o;
  o.input = "A" + kKan + ",B" + kKa + "-\n";
  const std::string plain = "A " + kKan + ",  B " + kKa + kChoon + "\r\n";
  EXPECT_EQ(run({"-"}, o).out, plain);
  EXPECT_EQ(run({"-ad", "-"}, o).out, "A" + kKan + ", B" + kKa + kChoon + "\r\n");
  EXPECT_EQ(run({"-cx", "-dq", "-"}, o).out, "A " + kKan + ", B " + kKa + "-\r\n");
  write("f.txt", o.input);
  auto r = run({"-sx", "f.txt"});
  EXPECT_EQ(r.out, plain);
  EXPECT_EQ(read("f.txt"), o.input);
}

TEST_F(ConverterCli, TheDefinitionPathComesFromTlvdefThenEachT) {
  write("my.def", "/" + kKan + "/K/\n");
  write("env.def", "/" + kKan + "/E/\n");
  const std::string kFrom = tolvane::msg::definition_change_from.shift_jis;
  const std::string kTo = tolvane::msg::definition_change_to.shift_jis;
  test_support::RunOptions o;
  o.input = kKan + "\n";

  // The change line goes to standard error while the converted text takes
  // standard output.
  auto r = run({"-tmy.def", "-"}, o);
  EXPECT_EQ(r.out, "K\r\n");
  EXPECT_EQ(r.err, dos(fmt(kFrom, {"tolvane.def"}) + fmt(kTo, {"my.def"})));

  o.env = {{"TLVDEF", "env.def"}};
  EXPECT_EQ(run({"-"}, o).out, "E\r\n");
  r = run({"-tnone.def", "-tmy.def", "-"}, o);
  EXPECT_EQ(r.out, "K\r\n");
  EXPECT_EQ(r.err, dos(fmt(kFrom, {"env.def"}) + fmt(kTo, {"none.def"}) +
                       fmt(kFrom, {"none.def"}) + fmt(kTo, {"my.def"})));
}

// The -t change line never lands inside converted text: whenever -s or the
// lone "-" stands among the options, before or after -t, it goes to standard
// error; in place it goes to standard output.
TEST_F(ConverterCli, TheChangeLineOfTGoesWhereTheConvertedTextIsNot) {
  write("e.def", "");
  write("f.txt", "f\n");
  const std::string line = dos(fmt(tolvane::msg::definition_change_from.shift_jis, {"tolvane.def"}) +
                               fmt(tolvane::msg::definition_change_to.shift_jis, {"e.def"}));
  const std::string text = "f\r\n";
  const std::string progress = dos(fmt(definition_start, {"e.def"}) + fmt(definition_end, {"e.def"}));
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"-s", "-te.def", "f.txt"}, text, line},
      {{"-te.def", "-s", "f.txt"}, text, line},
      {{"-te.def", "-d", "-sx", "f.txt"}, text, line},
      {{"-te.def", "-"}, text, line},
      {{"-", "-te.def", "f.txt"}, text, line},
      {{"-te.def", "f.txt", "-s"}, line + progress, now_converting("f.txt") +
                                                        system_error("-s", "No such file or directory")},
  };
  for (const Case& c : cases) {
    test_support::RunOptions o;
    o.input = "f\n";
    auto r = run(c.args, o);
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(ConverterCli, DefinitionPathsAreCutAt255Bytes) {
  std::string long_path(300, 'p');
  test_support::RunOptions o;
  o.env = {{"TLVDEF", long_path}};
  auto r = run({"f.txt"}, o);
  EXPECT_EQ(r.status, 1);
  std::string cut(255, 'p');
  EXPECT_EQ(r.out, dos(fmt(definition_start, {cut})));
  EXPECT_EQ(r.err, system_error(cut, "No such file or directory"));
}

TEST_F(ConverterCli, AMissingDefinitionFileEndsTheRun) {
  write("doc.txt", "x\n");
  auto r = run({"-tmissing.def", "doc.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, dos(fmt(tolvane::msg::definition_change_from.shift_jis, {"tolvane.def"}) +
                       fmt(tolvane::msg::definition_change_to.shift_jis, {"missing.def"}) +
                       fmt(definition_start, {"missing.def"})));
  EXPECT_EQ(r.err, system_error("missing.def", "No such file or directory"));
  EXPECT_EQ(read("doc.txt"), "x\n");
}

TEST_F(ConverterCli, FaultyDefinitionLinesAreReportedAndSkipped) {
  write("tolvane.def", "# rules\n/a/x/\n" + kRule);
  auto r = run({"-s", "none.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");  // -s: no progress lines
  EXPECT_EQ(r.err, dos("tolvane.def(2): /a/x/\n <" +
                       std::string(tolvane::msg::source_not_double_byte.shift_jis) + ">\n") +
                       system_error("none.txt", "No such file or directory"));
}

TEST_F(ConverterCli, RewritesAFileInPlaceKeepingTheBackup) {
  const std::string before = "A" + kKan + "\n" + kIdeoSpace + "x\r\n" + kHwKa + kHwDakuten;
  write("doc.txt", before);
  auto r = run({"doc.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, progress("tolvane.def"));
  EXPECT_EQ(r.err, now_converting("doc.txt"));
  EXPECT_EQ(read("doc.bak"), before);
  EXPECT_EQ(read("doc.txt"), "A " + kKan + "\r\n x\r\n" + kGa);
}

TEST_F(ConverterCli, BackupNames) {
  write("readme", "r\n");
  write("a.b.c", "c\n");
  test_support::make_directory(path("dir.x"));
  write("dir.x/notes", "n\n");
  write("dir.bak", "unrelated");
  auto r = run({"readme", "a.b.c", "dir.x/notes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("readme.bak"), "r\n");
  EXPECT_EQ(read("a.b.bak"), "c\n");
  EXPECT_EQ(read("dir.x/notes.bak"), "n\n");
  EXPECT_EQ(read("dir.bak"), "unrelated");
  EXPECT_EQ(read("readme"), "r\r\n");
}

TEST_F(ConverterCli, RefusesNamesWithTheBakExtension) {
  for (const char* name : {"old.bak", "OLD.BAK", "Old.Bak"}) write(name, "x\n");
  auto r = run({"old.bak", "OLD.BAK", "Old.Bak"});
  EXPECT_EQ(r.status, 0);
  const std::string refused = tolvane::msg::bak_refused.shift_jis;
  EXPECT_EQ(r.err, dos(fmt(refused, {"old.bak"}) + fmt(refused, {"OLD.BAK"}) +
                       fmt(refused, {"Old.Bak"})));
  for (const char* name : {"old.bak", "OLD.BAK", "Old.Bak"}) EXPECT_EQ(read(name), "x\n");
}

TEST_F(ConverterCli, FilesSharingABackupNameKeepOnlyTheLastBackup) {
  write("x.txt", "t\n");
  write("x.doc", "d\n");
  EXPECT_EQ(run({"x.txt", "x.doc"}).status, 0);
  EXPECT_EQ(read("x.bak"), "d\n");
  EXPECT_EQ(read("x.txt"), "t\r\n");
  EXPECT_EQ(read("x.doc"), "d\r\n");
}

TEST_F(ConverterCli, ToStandardOutputLeavesFilesAlone) {
  write("one.txt", "1" + kKan + "\n");
  write("two.txt", "2\n");
  auto r = run({"-s", "one.txt", "missing.txt", "two.txt"});
  EXPECT_EQ(r.status, 1);  // a name that could not be converted
  EXPECT_EQ(r.out, "1 " + kKan + "\r\n2\r\n");
  EXPECT_EQ(r.err, system_error("missing.txt", "No such file or directory"));
  EXPECT_EQ(read("one.txt"), "1" + kKan + "\n");
  EXPECT_FALSE(exists("one.bak"));
}

TEST_F(ConverterCli, MissingFilesAndDirectoriesAreReportedAndSkipped) {
  test_support::make_directory(path("sub.d"));
  write("sub.bak", "keep");
  write("ok.txt", "ok\n");
  auto r = run({"missing.txt", "sub.d", "sub.d/", "ok.txt", "-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, system_error("missing.txt", "No such file or directory") +
                       system_error("sub.d", "Is a directory") +
                       system_error(test_support::native_separators("sub.d/"), "Is a directory") +
                       now_converting("ok.txt") + system_error("-", "No such file or directory"));
  EXPECT_EQ(read("sub.bak"), "keep");  // a directory's would-be backup is never deleted
  EXPECT_EQ(read("ok.txt"), "ok\r\n");
  // A directory is skipped by rule: the run still succeeds.
  EXPECT_EQ(run({"sub.d", "ok.txt"}).status, 0);
  auto s = run({"-s", "sub.d"});
  EXPECT_EQ(s.err, system_error("sub.d", "Is a directory"));
  EXPECT_EQ(s.status, 0);
}

// No shell and no C runtime expands a wildcard on its way to the converter;
// a name that the C runtime would have found (a.txt, or .dot.txt, which the
// converter's own expansion never lists) must not turn up.
TEST_F(ConverterCli, WildcardArgumentsReachTheConverterAsTyped) {
  write("a.txt", "a\n");
  write(".dot.txt", "d\n");
  auto r = run({"-s", "*.txt", "?.txt"});
  // The converter expands both itself: a.txt once for each, never the hidden
  // .dot.txt that a runtime's own expansion would have listed.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a\r\na\r\n");
  EXPECT_EQ(r.err, "");
}

// Each argument arrives whole, blanks, quotes and a trailing backslash
// included, however the platform passes a command line on (the backslash, a
// separator, comes back as the platform writes separators).
TEST_F(ConverterCli, ArgumentsArriveAsGiven) {
  write("my doc.txt", "m\n");
  auto r = run({"my doc.txt"});
  EXPECT_EQ(r.err, now_converting("my doc.txt"));
  EXPECT_EQ(read("my doc.bak"), "m\n");
  r = run({"-s", "a\"b", "c d\\", ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, system_error("a\"b", "No such file or directory") +
                       system_error(test_support::native_separators("c d/"), "No such file or directory") +
                       system_error("", "No such file or directory"));
}

// A double-byte name whose second byte is 0x5C, the byte of a backslash,
// names one file in the current directory on every platform, and its backup
// stands beside it.
TEST_F(ConverterCli, DoubleByteNamesAreFileNames) {
  if (!test_support::takes_shift_jis_names()) GTEST_SKIP() << "the system code page is not 932";
  const std::string name = kSo + ".txt";
  write(name, "x" + kKan + "\n");
  auto r = run({name});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, now_converting(name));
  EXPECT_EQ(read(name), "x " + kKan + "\r\n");
  EXPECT_EQ(read(kSo + ".bak"), "x" + kKan + "\n");
}

TEST_F(ConverterCli, EdgesOfTheInput) {
  write("empty.txt", "");
  write("ctrlz.txt", "kept\n\x1a" "dropped\n");
  write("long.txt", std::string(1023, 'a') + kKan + "\n" + std::string(3000, 'b') + "\n");
  // (Not "nul.txt": Windows takes that name for its null device.)
  write("zeros.txt", std::string("a\0b\x88\0" "c\n", 7));
  EXPECT_EQ(run({"empty.txt", "ctrlz.txt", "long.txt", "zeros.txt"}).status, 0);
  EXPECT_EQ(read("empty.txt"), "");
  EXPECT_FALSE(exists("empty.bak"));  // already converted: left alone
  EXPECT_EQ(read("ctrlz.txt"), "kept\r\n");
  EXPECT_EQ(read("ctrlz.bak"), "kept\n\x1a" "dropped\n");
  // Each 1023-byte piece is shaped on its own: no space across the cut.
  EXPECT_EQ(read("long.txt"),
            std::string(1023, 'a') + kKan + "\r\n" + std::string(3000, 'b') + "\r\n");
  // NUL is a plain byte, and a lead byte takes it as its second byte.
  EXPECT_EQ(read("zeros.txt"), std::string("a\0b \x88\0 c\r\n", 10));
}

TEST_F(ConverterCli, KeepsThePermissionBitsOfTheFileItReplaces) {
  SKIP_ON_WINDOWS("a file has only the read-only attribute, checked by the test after this");
  write("private.txt", "p\n");
  test_support::set_permissions(path("private.txt"), 0600);
  write("shared.txt", "s\n");
  test_support::set_permissions(path("shared.txt"), 0664);
  EXPECT_EQ(run({"private.txt", "shared.txt"}).status, 0);
  EXPECT_EQ(test_support::permissions_of(path("private.txt")) & 0777, 0600u);
  EXPECT_EQ(test_support::permissions_of(path("shared.txt")) & 0777, 0664u);
}

TEST_F(ConverterCli, AReadOnlyFileStaysReadOnlyAndConvertsAgain) {
  const std::string texts[] = {"1" + kKan + "\n", "2" + kKan + "\n"};
  for (const std::string& text : texts) {
    if (exists("fixed.txt")) test_support::set_permissions(path("fixed.txt"), 0644);
    write("fixed.txt", text);
    test_support::set_permissions(path("fixed.txt"), 0444);
    auto r = run({"fixed.txt"});
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_EQ(r.err, now_converting("fixed.txt")) << text;
    EXPECT_EQ(read("fixed.bak"), text);  // the read-only backup was replaced
  }
  EXPECT_EQ(read("fixed.txt"), "2 " + kKan + "\r\n");
  EXPECT_EQ(test_support::permissions_of(path("fixed.txt")) & 0222, 0u);
}

// Converting again what is converted already changes nothing at all: the
// backup still holds the original, and the file keeps its time stamp.
TEST_F(ConverterCli, ASecondRunChangesNoFileAndNoBackup) {
  test_support::make_directory(path("d"));
  const std::string a = "a" + kKan + "\n", b = "b,c\n";
  write("d/a.txt", a);
  write("d/b.txt", b);
  EXPECT_EQ(run({"d/*.txt"}).status, 0);
  const auto stamp = std::filesystem::last_write_time(test_support::file_path(path("d/a.txt")));
  const std::string converted_a = read("d/a.txt"), converted_b = read("d/b.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto r = run({"d/*.txt"});
  EXPECT_EQ(r.status, 0);
  // Each file is still opened and announced.
  std::string announced;
  for (const std::string& name : test_support::in_listing_order(path("d"), {"a.txt", "b.txt"}, "d/")) {
    announced += now_converting(name);
  }
  EXPECT_EQ(r.err, announced);
  EXPECT_EQ(read("d/a.txt"), converted_a);
  EXPECT_EQ(read("d/b.txt"), converted_b);
  EXPECT_EQ(read("d/a.bak"), a);
  EXPECT_EQ(read("d/b.bak"), b);
  EXPECT_EQ(std::filesystem::last_write_time(test_support::file_path(path("d/a.txt"))), stamp);
}

TEST_F(ConverterCli, AFailedWritePutsTheFileBackAndTheRunFails) {
  SKIP_ON_WINDOWS("a child process cannot be given a file size limit");
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  write("big.txt", big);
  write("small.txt", "s\n");
  test_support::RunOptions o;
  o.file_size_limit = 64 * 1024;  // the rewritten file cannot grow past this
  auto r = run({"big.txt", "small.txt"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, now_converting("big.txt") + system_error("big.txt", "File too large") +
                       now_converting("small.txt"));
  EXPECT_EQ(read("big.txt"), big);
  EXPECT_FALSE(exists("big.bak"));
  EXPECT_FALSE(exists(".big.txt.tolvane-new"));
  EXPECT_EQ(read("small.txt"), "s\r\n");
}

TEST_F(ConverterCli, AFailedWriteToStandardOutputFailsTheRun) {
  SKIP_ON_WINDOWS("there is no device that refuses every write");
  write("f.txt", "f\n");
  test_support::RunOptions o;
  o.output_path = "/dev/full";
  auto r = run({"-s", "f.txt"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, system_error("stdout", "No space left on device"));
  o.input = "x\n";
  r = run({"-"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, system_error("stdout", "No space left on device"));
}

TEST_F(ConverterCli, AnUnreadableFileIsReportedAndKeepsItsName) {
  SKIP_ON_WINDOWS("permission bits cannot make a file unreadable");
  if (test_support::ignores_permissions()) GTEST_SKIP() << "root reads every file";
  write("locked.txt", "l\n");
  test_support::set_permissions(path("locked.txt"), 0);
  auto r = run({"locked.txt"});
  EXPECT_EQ(r.err, system_error("locked.txt", "Permission denied"));
  EXPECT_TRUE(exists("locked.txt"));
  EXPECT_FALSE(exists("locked.bak"));
}

}  // namespace
}  // namespace cli
