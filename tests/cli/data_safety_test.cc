// The converter and the installer under faults: killed or interrupted in the
// middle of a rewrite, refused by permissions, and run side by side on the
// same files. Whatever happens, no file's previous contents are lost and no
// short file ever stands under a file's name.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// The lines of a run's standard error other than "Now converting".
std::string failures(const std::string& err) {
  std::string kept;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, 15, "Now converting ") != 0) kept += err.substr(at, end - at);
    at = end;
  }
  return kept;
}

class DataSafety : public CliTest {
 public:
  std::string read_file(const std::string& name) const { return read(name); }
  test_support::RunResult run_converter(const std::vector<std::string>& args) { return run(args); }

 protected:
  // big.txt holds `text` again, with no backup and no hidden file beside it.
  void reset(const std::string& text) {
    for (const char* name : {"big.bak", ".big.txt.tolvane-new", ".big.txt.tolvane-old"}) {
      if (exists(name)) test_support::remove_file(path(name));
    }
    write("big.txt", text);
  }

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

// What a kill may leave: the name holds the complete previous or the
// complete converted text, the previous text stands under the name or the
// backup name, and a second run then ends with the converted text under the
// name and the previous text in the backup.
void expect_safe_after_kill(DataSafety& t, const std::string& before, const std::string& after,
                            const std::string& when) {
  const std::string now = t.read_file("big.txt");
  EXPECT_TRUE(now == before || now == after)
      << when << ": big.txt holds " << now.size() << " bytes, neither text";
  EXPECT_TRUE(now == before || t.read_file("big.bak") == before)
      << when << ": the previous text is under neither name";
  auto r = t.run_converter({"big.txt"});
  EXPECT_EQ(r.status, 0) << when << ": " << r.err;
  EXPECT_TRUE(t.read_file("big.txt") == after) << when << ": the second run did not convert";
  EXPECT_TRUE(t.read_file("big.bak") == before) << when << ": the backup lost the original";
}

TEST_F(DataSafety, AConverterKilledAnywhereInARewriteLosesNothing) {
  const std::string before = text_of("big", 6 << 20);
  const std::string after = dos(before);
  write("tolvane.def", "");
  int killed = 0;
  // Kills spread over the writing of the new file, from its first block to
  // its last.
  for (long long at = 0; at <= static_cast<long long>(after.size()); at += after.size() / 12) {
    reset(before);
    test_support::RunOptions o;
    o.kill_when_file = path(".big.txt.tolvane-new");
    o.kill_at_size = at;
    auto r = run({"big.txt"}, o);
    killed += r.status == -1;
    expect_safe_after_kill(*this, before, after, "killed at " + std::to_string(at) + " bytes");
  }
  EXPECT_GT(killed, 6) << "too few runs were killed before they ended";
}

// The stepper stops before each step that creates or renames a file, in
// turn, and is killed there: with no backup yet, and with an older backup
// that must be replaced.
TEST_F(DataSafety, AConverterKilledBetweenAnyTwoRenamesLosesNothing) {
  const std::string before = text_of("big", 1 << 20);
  const std::string after = dos(before);
  write("tolvane.def", "");
  for (bool older_backup : {false, true}) {
    int steps = 0;
    for (int step = 1;; ++step) {
      reset(before);
      if (older_backup) write("big.bak", "an older backup\n");
      test_support::RunOptions o;
      o.directory = dir.path();
      o.kill_when_file = path("stopped");
      o.kill_at_size = 1;
      auto r = test_support::run_program(test_support::built_path(IN_PLACE_STEPPER),
                                         {std::to_string(step), "stopped", "big.txt"}, o);
      if (r.status == 3) break;  // past the last step
      ASSERT_EQ(r.status, -1) << "step " << step << " was never reached: " << r.err;
      const std::string when = read("stopped") + " (step " + std::to_string(step) + ")";
      test_support::remove_file(path("stopped"));
      expect_safe_after_kill(*this, before, after, "killed before " + when);
      steps = step;
    }
    EXPECT_GE(steps, older_backup ? 5 : 3);
  }
}

TEST_F(DataSafety, AnInterruptedConverterRemovesItsNewFileAndTouchesNothing) {
  SKIP_ON_WINDOWS("a test cannot send a console control event to its child alone");
  const std::string before = text_of("big", 8 << 20);
  write("tolvane.def", "");
  for (int signal_number : {2, 15, 1}) {  // SIGINT, SIGTERM, SIGHUP
    reset(before);
    write("big.bak", "older\n");
    test_support::RunOptions o;
    o.kill_when_file = path(".big.txt.tolvane-new");
    o.kill_at_size = 1 << 20;
    o.kill_signal = signal_number;
    auto r = run({"big.txt"}, o);
    ASSERT_EQ(r.signal, signal_number) << "the conversion ended before the signal came";
    EXPECT_TRUE(read("big.txt") == before);
    EXPECT_EQ(read("big.bak"), "older\n");
    EXPECT_FALSE(exists(".big.txt.tolvane-new"));
    EXPECT_FALSE(exists(".big.txt.tolvane-old"));
  }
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

// Each name here was to be converted and could not be: it is reported, the
// run goes on and ends with status 1, and nothing is touched; above all the
// backup of an earlier run survives.
TEST_F(Permissions, ANameThatCannotBeConvertedTouchesNothingAndFailsTheRun) {
  SKIP_ON_WINDOWS("permission bits do not keep a file from being read");
  write("report.bak", "the only copy\n");
  write("locked.txt", "l\n");
  test_support::set_permissions(path("locked.txt"), 0);
  write("locked.bak", "locked's backup\n");
  write(".bak", "a backup of no name\n");
  write("open.txt", "o\n");
  test_support::set_permissions(path("open.txt"), 0666);
  struct Case {
    std::string arg, error;
  } cases[] = {
      {"report.TXT", system_error("report.TXT", "No such file or directory")},
      {"locked.txt", system_error("locked.txt", "Permission denied")},
      {"", system_error("", "No such file or directory")},
      {"nothing*.txt", system_error("nothing*.txt", "No such file or directory")},
      {"x{}y", system_error("x{}y", "No such file or directory")},
  };
  for (const Case& c : cases) {
    auto r = run_unprivileged({c.arg, "open.txt"});
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_EQ(r.err, c.error + dos(fmt(tolvane::msg::now_converting.shift_jis, {"open.txt"}))) << c.arg;
  }
  EXPECT_EQ(read("report.bak"), "the only copy\n");
  EXPECT_EQ(read("locked.bak"), "locked's backup\n");
  EXPECT_EQ(read(".bak"), "a backup of no name\n");
  test_support::set_permissions(path("locked.txt"), 0600);  // so that the test may look
  EXPECT_EQ(read("locked.txt"), "l\n");
  EXPECT_EQ(read("open.txt"), "o\r\n");
  // The same with -s.
  auto r = run_unprivileged({"-s", "locked.txt", "nothing*", "open.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "o\r\n");
}

TEST_F(Permissions, AFileInAnUnwritableDirectoryIsLeftAsItWas) {
  SKIP_ON_WINDOWS("permission bits do not protect a directory");
  test_support::make_directory(path("ro"));
  write("ro/x.txt", "x\n");
  write("ro/done.txt", "d\r\n");
  test_support::set_permissions(path("ro"), 0555);
  auto r = run_unprivileged({"ro/x.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::now_converting.shift_jis, {"ro/x.txt"})) +
                       system_error("ro/x.txt", "Permission denied"));
  EXPECT_EQ(read("ro/x.txt"), "x\n");
  EXPECT_FALSE(exists("ro/x.bak"));
  // A file that needs no change needs no new file either.
  EXPECT_EQ(run_unprivileged({"ro/done.txt"}).status, 0);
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

// Converted by root, a file keeps its owner and group.
TEST_F(DataSafety, AFileKeepsItsOwnerAndGroup) {
  SKIP_ON_WINDOWS("files have no owner and group ids");
  write("tolvane.def", "");
  write("theirs.txt", "t\n");
  if (!test_support::give_to_nobody(path("theirs.txt"))) GTEST_SKIP() << "not run as root";
  test_support::set_permissions(path("theirs.txt"), 0640);
  EXPECT_EQ(run({"theirs.txt"}).status, 0);
  EXPECT_EQ(read("theirs.txt"), "t\r\n");
  EXPECT_EQ(test_support::owner_of(path("theirs.txt")), "65534:65534");
  EXPECT_EQ(test_support::permissions_of(path("theirs.txt")) & 0777, 0640u);
}

// A symbolic link named as a file stays a link: the file it points to is
// rewritten, and its backup stands beside it under its own name's backup.
TEST_F(DataSafety, ASymbolicLinkStaysALinkToTheRewrittenFile) {
  SKIP_ON_WINDOWS("making a symbolic link takes a right that a test cannot count on");
  write("tolvane.def", "");
  test_support::make_directory(path("real"));
  write("real/notes.doc", "n\n");
  write("real/old.bak", "o\n");
  std::filesystem::create_symlink("real/notes.doc", path("link.txt"));
  std::filesystem::create_symlink("old.bak", path("real/to-backup.txt"));
  std::filesystem::create_symlink("link.txt", path("chain"));
  auto r = run({"chain", "real/to-backup.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, dos(fmt(tolvane::msg::now_converting.shift_jis, {"chain"}) +
                       fmt(tolvane::msg::bak_refused.shift_jis, {"real/to-backup.txt"})));
  EXPECT_TRUE(test_support::is_symbolic_link(path("chain")));
  EXPECT_TRUE(test_support::is_symbolic_link(path("link.txt")));
  EXPECT_EQ(read("real/notes.doc"), "n\r\n");
  EXPECT_EQ(read("real/notes.bak"), "n\n");
  EXPECT_FALSE(exists("link.bak"));
  EXPECT_FALSE(exists("chain.bak"));
  EXPECT_EQ(read("real/old.bak"), "o\n");
}

// Three converters started together over the same 100 files, again and
// again, end as one run would: each file converted once from its own text,
// each backup the original, every run a success. A fourth thread reads the
// files all the while: no file is ever empty or short.
TEST_F(DataSafety, ThreeConvertersSideBySideEndAsOneRun) {
  write("tolvane.def", "");
  std::vector<std::string> originals, converted;
  for (int i = 0; i < 100; ++i) {
    // Converting the converted text changes nothing more.
    originals.push_back(text_of("f" + std::to_string(i), 1000 + 37 * i));
    converted.push_back(dos(originals.back()));
  }
  // Two directories of 50, with their backups below the 200 entries that a
  // directory searched may hold.
  test_support::make_directory(path("d0"));
  test_support::make_directory(path("d1"));
  auto stem = [](int i) { return "d" + std::to_string(i % 2) + "/f" + std::to_string(i); };
  auto name = [&](int i) { return stem(i) + ".txt"; };
  auto backup = [&](int i) { return stem(i) + ".bak"; };
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 100; ++i) {
      test_support::remove_file(path(backup(i)));
      write(name(i), originals[i]);
    }
    std::atomic<bool> running{true};
    std::atomic<int> torn{0};
    // Windows cannot replace a file that a reader has open: there a reader
    // would only get in the converters' way.
    std::thread watcher([&] {
      while (running && !test_support::kWindows) {
        for (int i = 0; i < 100; ++i) {
          std::string now = read(name(i));
          if (now != originals[i] && now != converted[i]) ++torn;
        }
      }
    });
    test_support::RunResult results[3];
    std::vector<std::thread> converters;
    for (auto& result : results) converters.emplace_back([&] { result = run({"*/*.txt"}); });
    for (auto& t : converters) t.join();
    running = false;
    watcher.join();
    EXPECT_EQ(torn, 0) << "round " << round << ": a file was seen neither before nor after";
    for (const auto& result : results) EXPECT_EQ(result.status, 0) << failures(result.err);
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(read(name(i)) == converted[i]) << round << " " << name(i);
      EXPECT_TRUE(read(backup(i)) == originals[i]) << round << " " << backup(i);
    }
    for (const char* sub : {"d0", "d1"}) {
      for (const auto& entry : std::filesystem::directory_iterator(path(sub))) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
      }
    }
  }
}

// x.txt and x.doc share the backup name x.bak. Converted side by side, they
// end as one-after-the-other runs leave them: both converted, and the
// backup holds the previous contents of one of them, whole.
TEST_F(DataSafety, FilesSharingABackupConvertedSideBySideEndAsOneAfterTheOther) {
  write("tolvane.def", "");
  const std::string txt = text_of("txt", 4096), doc = text_of("doc", 4096);
  for (int round = 0; round < 20; ++round) {
    test_support::remove_file(path("x.bak"));
    write("x.txt", txt);
    write("x.doc", doc);
    test_support::RunResult a, b;
    std::thread first([&] { a = run({"x.txt"}); });
    std::thread second([&] { b = run({"x.doc"}); });
    first.join();
    second.join();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(read("x.txt") == dos(txt)) << round;
    EXPECT_TRUE(read("x.doc") == dos(doc)) << round;
    const std::string kept = read("x.bak");
    EXPECT_TRUE(kept == txt || kept == doc) << round << ": x.bak holds " << kept.size() << " bytes";
  }
}

}  // namespace
}  // namespace cli
