// The converter and the installer under faults: killed in the middle of a
// rewrite, refused by permissions, and run side by side on files that share
// a backup name. Whatever happens, no file's previous contents are lost.
#include <filesystem>
#include <string>
#include <thread>

#include "cli_helpers.h"
#include "host.h"

namespace cli {
namespace {

// Lines of distinct text, so that a swapped or shortened file shows.
std::string text_of(const std::string& tag, size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += tag + " line " + std::to_string(i) + "\n";
  return text;
}

class DataSafety : public CliTest {
 protected:
  // Installs into "dest", whose tolvane.def is a link (hard or symbolic) to
  // the very tolvane.def being installed: the copy must find it in place and
  // leave it whole.
  void install_over_a_link_to_the_source(bool hard) {
    const std::string name = std::string("tolvane") + test_support::kExecutableSuffix;
    write(name, test_support::read_file(test_support::built_path(TOLVANE_EXE)));
    write("tolvane.def", "/\x81\x40/ /\n");
    test_support::make_directory(path("dest"));
    const auto link = test_support::file_path(path("dest/tolvane.def"));
    if (hard) {
      std::filesystem::create_hard_link(test_support::file_path(path("tolvane.def")), link);
    } else {
      std::filesystem::create_symlink("../tolvane.def", link);
    }
    test_support::RunOptions o;
    o.directory = dir.path();
    auto r = test_support::run_program(test_support::built_path(TOLVINST_EXE), {"dest"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("tolvane.def"), "/\x81\x40/ /\n");
    EXPECT_EQ(read("dest/" + name).size(), read(name).size());
  }
};

TEST_F(DataSafety, AConverterKilledMidRewriteLeavesThePreviousContentsInTheBackup) {
  const std::string before = text_of("big", 30 << 20);
  write("big.txt", before);
  write("tolvane.def", "");
  test_support::RunOptions o;
  o.kill_when_file = path("big.txt");
  o.kill_at_size = 64 << 10;  // the first blocks of the new file are out
  auto r = run({"big.txt"}, o);
  ASSERT_EQ(r.status, -1) << "the conversion ended before it could be killed";
  EXPECT_TRUE(read("big.bak") == before) << "the backup is not the complete previous file";
  EXPECT_LT(read("big.txt").size(), before.size());
}

TEST_F(DataSafety, AnInstallerKilledMidImageLeavesThePreviousImageInTheBackup) {
  // A large image with its block near the end, so that the kill lands in the
  // middle of the copy.
  std::string image = std::string(30 << 20, 'x') + std::string(1, '\0') + "-*-Patch-*-" +
                      std::string(5, '\0') + "tolvane.def" + std::string(245, '\0');
  const std::string name = std::string("tolvane") + test_support::kExecutableSuffix;
  write(name, image);
  write("tolvane.def", "");
  test_support::make_directory(path("dest"));
  test_support::RunOptions o;
  o.directory = dir.path();
  o.kill_when_file = path(name);
  o.kill_at_size = 64 << 10;
  auto r = test_support::run_program(test_support::built_path(TOLVINST_EXE), {"dest"}, o);
  ASSERT_EQ(r.status, -1) << "the installer ended before it could be killed";
  EXPECT_TRUE(read("tolvane.bak") == image) << "the backup is not the complete previous image";
}

TEST_F(DataSafety, AnInstallerNeverEmptiesTheFileItCopiesThroughALink) {
  SKIP_ON_WINDOWS("making a symbolic link takes a right that a test cannot count on");
  install_over_a_link_to_the_source(false);
}

TEST_F(DataSafety, AnInstallerNeverEmptiesTheFileItCopiesThroughAHardLink) {
  install_over_a_link_to_the_source(true);
}

// Permissions are honoured only for an unprivileged user; as root the child
// runs as nobody, in a directory it may write to.
class Permissions : public CliTest {
 protected:
  void SetUp() override {
    test_support::set_permissions(dir.path(), 0777);
    write("tolvane.def", "");
  }
  test_support::RunResult run_unprivileged(const std::vector<std::string>& args) {
    test_support::RunOptions o;
    o.unprivileged = true;
    return run(args, o);
  }
};

TEST_F(Permissions, AnUnreadableFileIsReportedAndNothingIsRenamed) {
  SKIP_ON_WINDOWS("permission bits do not keep a file from being read");
  write("locked.txt", "l\n");
  test_support::set_permissions(path("locked.txt"), 0);
  write("open.txt", "o\n");
  test_support::set_permissions(path("open.txt"), 0666);
  auto r = run_unprivileged({"locked.txt", "open.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, system_error("locked.txt", "Permission denied") +
                       dos(fmt(tolvane::msg::now_converting.shift_jis, {"open.txt"})));
  test_support::set_permissions(path("locked.txt"), 0600);  // so that the test may look
  EXPECT_EQ(read("locked.txt"), "l\n");
  EXPECT_FALSE(exists("locked.bak"));
  EXPECT_EQ(read("open.txt"), "o\r\n");
}

TEST_F(Permissions, AFileInAnUnwritableDirectoryIsLeftAsItWas) {
  SKIP_ON_WINDOWS("permission bits do not protect a directory");
  test_support::make_directory(path("ro"));
  write("ro/x.txt", "x\n");
  test_support::set_permissions(path("ro"), 0555);
  auto r = run_unprivileged({"ro/x.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, system_error("ro/x.txt", "Permission denied"));
  EXPECT_EQ(read("ro/x.txt"), "x\n");
  EXPECT_FALSE(exists("ro/x.bak"));
}

TEST_F(Permissions, AReadOnlyFileIsConvertedAndStaysReadOnly) {
  SKIP_ON_WINDOWS("the owner is tested elsewhere; here the user is nobody");
  write("ro.txt", "r\n");
  test_support::set_permissions(path("ro.txt"), 0444);
  auto r = run_unprivileged({"ro.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("ro.txt"), "r\r\n");
  EXPECT_EQ(read("ro.bak"), "r\n");
  EXPECT_EQ(test_support::permissions_of(path("ro.txt")) & 0777, 0444u);
}

// x.txt and x.doc share the backup name x.bak. Two converters working on
// them at once, each converting its file over and over, must never write one
// file's contents into the other or lose one: a file is converted from its
// own contents or, when the other converter holds the backup name just then,
// reported and left as it was. (Converting plain text again changes nothing,
// so every round ends with the file's own converted text.)
TEST_F(DataSafety, ConvertersSideBySideNeverMixUpFilesThatShareABackup) {
  write("tolvane.def", "");
  const std::string txt = text_of("txt", 4096), doc = text_of("doc", 4096);
  write("x.txt", txt);
  write("x.doc", doc);
  std::vector<std::string> txt_args(300, "x.txt"), doc_args(300, "x.doc");
  test_support::RunResult a, b;
  std::thread first([&] { a = run(txt_args); });
  std::thread second([&] { b = run(doc_args); });
  first.join();
  second.join();
  EXPECT_TRUE(read("x.txt") == dos(txt)) << "x.txt lost its text; " << a.err.substr(0, 300);
  EXPECT_TRUE(read("x.doc") == dos(doc)) << "x.doc lost its text; " << b.err.substr(0, 300);
  // Every message is a conversion or a refusal to take over the backup name.
  for (const auto* r : {&a, &b}) {
    for (size_t at = 0; at < r->err.size();) {
      size_t end = r->err.find('\n', at) + 1;
      std::string line = r->err.substr(at, end - at);
      EXPECT_TRUE(line.find("Now converting") == 0 || line.find(": File exists") != std::string::npos)
          << line;
      at = end;
    }
  }
}

}  // namespace
}  // namespace cli
