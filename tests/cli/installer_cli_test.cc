// The installer run for real on copies of the built converter and its
// definition file, and the installed converter run afterwards from a
// directory of its own.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli_helpers.h"
#include "installer/messages.h"
#include "sjis_chars.h"

namespace cli {
namespace {

namespace imsg = tolvinst::msg;

const std::string kImage = std::string("tolvane") + test_support::kExecutableSuffix;
const std::string kMarker = std::string("-*-Patch-*-") + '\0';

const std::string& tolvinst_exe() {
  static const std::string path = test_support::built_path(TOLVINST_EXE);
  return path;
}

const std::string& original_image() {
  static const std::string image = test_support::read_file(test_support::built_path(TOLVANE_EXE));
  return image;
}

const std::string& delivered_definitions() {
  static const std::string def = test_support::read_file(test_support::built_path(TOLVANE_DEF));
  return def;
}

/// `image` with `path` and its NUL written at the start of the path field,
/// the field's older bytes behind them kept.
std::string with_path(std::string image, const std::string& path) {
  size_t at = image.find(kMarker);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) image.replace(at + 16, path.size() + 1, path + '\0');
  return image;
}

std::string generation() {
  return dos(fmt(imsg::generating.shift_jis, {kImage}) + imsg::found_keyword.shift_jis + imsg::generated.shift_jis);
}

std::string copy_line(const std::string& source, const std::string& target) {
  return dos(fmt(imsg::copying.shift_jis, {source, target}));
}

const std::string kDone = dos(imsg::copy_done.shift_jis);
const std::string kInstalled = dos(imsg::installed.shift_jis);

/// A source directory holding the built converter and its definition file,
/// with bits of their own (0750, 0640) so that kept bits show, an empty
/// install directory, and a third, empty working directory.
struct Layout {
  Layout() {
    test_support::make_directory(src);
    test_support::make_directory(inst);
    test_support::make_directory(work);
    test_support::write_file(src + "/" + kImage, original_image());
    test_support::write_file(src + "/tolvane.def", delivered_definitions());
    test_support::set_permissions(src + "/" + kImage, 0750);
    test_support::set_permissions(src + "/tolvane.def", 0640);
  }

  test_support::RunResult install(const std::vector<std::string>& args,
                                  test_support::RunOptions options = {}) const {
    options.directory = src;
    return test_support::run_program(tolvinst_exe(), args, options);
  }

  std::string read_src(const std::string& name) const {
    return test_support::read_file(src + "/" + name);
  }
  bool inst_is_empty() const {
    return !test_support::file_exists(inst + "/" + kImage) &&
           !test_support::file_exists(inst + "/tolvane.def");
  }

  test_support::TempDir root;
  std::string src = root / "src";
  std::string inst = root / "inst";
  std::string work = root / "work";
};

TEST(InstallerCli, InstallsIntoAnotherDirectoryAndTheConverterFindsItsDefinitionsThere) {
  Layout l;
  ASSERT_FALSE(original_image().empty());
  // A read-only image (on Windows the one bit a file keeps) and a writable
  // definition file: each copy must come out as its source.
  test_support::set_permissions(l.src + "/" + kImage, 0550);
  const unsigned image_bits = test_support::permissions_of(l.src + "/" + kImage);
  const unsigned def_bits = test_support::permissions_of(l.src + "/tolvane.def");
  auto r = l.install({l.inst});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string def_target = l.inst + "/tolvane.def";
  EXPECT_EQ(r.out, generation() + copy_line("tolvane.def", def_target) + kDone +
                       copy_line(kImage, l.inst + "/" + kImage) + kDone + kInstalled);

  const std::string rebuilt = l.read_src(kImage);
  EXPECT_EQ(l.read_src("tolvane.bak"), original_image());
  EXPECT_EQ(rebuilt, with_path(original_image(), def_target));  // nothing else differs
  EXPECT_EQ(test_support::read_file(def_target), delivered_definitions());
  EXPECT_EQ(test_support::read_file(l.inst + "/" + kImage), rebuilt);
  EXPECT_EQ(test_support::permissions_of(l.src + "/" + kImage), image_bits);
  EXPECT_EQ(test_support::permissions_of(l.inst + "/" + kImage), image_bits);
  EXPECT_EQ(test_support::permissions_of(def_target), def_bits);

  // No -t, no TLVDEF, no definition file in the working directory: only the
  // path stored by the installer can lead the converter to its rules.
  test_support::write_file(l.work + "/doc.txt", sjis::kIdeoSpace + "x\n");
  test_support::RunOptions o;
  o.directory = l.work;
  auto c = test_support::run_program(l.inst + "/" + kImage, {"doc.txt"}, o);
  EXPECT_EQ(c.status, 0) << c.err;
  const std::string start = dos(fmt(tolvane::msg::definition_start.shift_jis, {def_target}));
  const std::string end = dos(fmt(tolvane::msg::definition_end.shift_jis, {def_target}));
  EXPECT_EQ(c.out.substr(0, start.size()), start);
  ASSERT_GE(c.out.size(), start.size() + end.size());
  EXPECT_EQ(c.out.substr(c.out.size() - end.size()), end);
  EXPECT_EQ(test_support::read_file(l.work + "/doc.txt"), " x\r\n");  // the full-width space rule
}

TEST(InstallerCli, InstallingIntoTheCurrentDirectoryCopiesNothing) {
  const std::vector<std::function<std::string(const Layout&)>> dirs = {
      [](const Layout&) { return std::string("."); },
      [](const Layout& l) { return l.src; },  // the full path of the current directory
  };
  for (const auto& dir_of : dirs) {
    Layout l;
    const std::string dir = dir_of(l);
    auto r = l.install({dir});
    EXPECT_EQ(r.status, 0) << dir;
    EXPECT_EQ(r.err, "") << dir;
    EXPECT_EQ(r.out, generation() + dos(imsg::same_directory.shift_jis) + kInstalled) << dir;
    EXPECT_EQ(l.read_src(kImage), with_path(original_image(), dir + "/tolvane.def")) << dir;
    EXPECT_EQ(l.read_src("tolvane.bak"), original_image()) << dir;
    EXPECT_EQ(l.read_src("tolvane.def"), delivered_definitions()) << dir;
  }
}

TEST(InstallerCli, InstallingTwicePatchesTheOncePatchedImage) {
  Layout l;
  ASSERT_EQ(l.install({l.inst}).status, 0);
  const std::string first = l.read_src(kImage);

  // Shorter than the first path: the older path's tail stays behind the NUL.
  auto r = l.install({"../inst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, generation() + copy_line("tolvane.def", "../inst/tolvane.def") + kDone +
                       copy_line(kImage, "../inst/" + kImage) + kDone + kInstalled);
  const std::string second = l.read_src(kImage);
  EXPECT_EQ(l.read_src("tolvane.bak"), first);
  EXPECT_EQ(second, with_path(first, "../inst/tolvane.def"));
  size_t at = second.find(kMarker);
  ASSERT_NE(at, std::string::npos);
  const std::string older = l.inst + "/tolvane.def";
  ASSERT_GT(older.size(), 20u);
  EXPECT_EQ(second.substr(at + 16 + 20, older.size() - 20), older.substr(20));
  // The older copy in the install directory is another file, and overwritten.
  EXPECT_EQ(test_support::read_file(l.inst + "/" + kImage), second);
}

// The backup of a read-only image is read-only too; the next run must still
// replace it (Windows deletes a read-only file only once it is writable).
TEST(InstallerCli, AReadOnlyImageIsRebuiltAgainOverItsReadOnlyBackup) {
  Layout l;
  test_support::set_permissions(l.src + "/" + kImage, 0550);
  ASSERT_EQ(l.install({"."}).status, 0);
  const std::string first = l.read_src(kImage);
  auto r = l.install({"."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, generation() + dos(imsg::same_directory.shift_jis) + kInstalled);
  EXPECT_EQ(l.read_src("tolvane.bak"), first);
  EXPECT_EQ(test_support::permissions_of(l.src + "/" + kImage) & 0222, 0u);
}

TEST(InstallerCli, WithoutADefinitionFileTheImageIsRebuiltThenTheCopyFails) {
  Layout l;
  ASSERT_EQ(std::remove((l.src + "/tolvane.def").c_str()), 0);
  auto r = l.install({l.inst});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, generation() + copy_line("tolvane.def", l.inst + "/tolvane.def"));
  EXPECT_EQ(r.err, system_error("tolvane.def", "No such file or directory"));
  EXPECT_EQ(l.read_src(kImage), with_path(original_image(), l.inst + "/tolvane.def"));
  EXPECT_TRUE(l.inst_is_empty());
}

TEST(InstallerCli, RefusalsTouchNothing) {
  const std::string d244(244, 'd');
  const struct {
    std::vector<std::string> args;
    bool without_image;
    std::string err;
  } cases[] = {
      {{}, false, dos(fmt(imsg::usage.shift_jis, {tolvinst_exe()}))},
      {{"a", "b"}, false, dos(fmt(imsg::usage.shift_jis, {tolvinst_exe()}))},
      {{"tolvane.def"}, false, dos(fmt(imsg::not_directory.shift_jis, {"tolvane.def"}))},
      {{"missing"}, false, system_error("missing", "No such file or directory")},
      {{d244}, false, dos(fmt(imsg::install_dir_too_long.shift_jis, {d244}))},
      {{"../inst"}, true, system_error(kImage, "No such file or directory")},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.empty() ? "no argument" : c.args[0].substr(0, 12);
    Layout l;
    test_support::make_directory(l.src + "/" + d244);  // exists: only its length is wrong
    test_support::write_file(l.src + "/tolvane.bak", "stale backup");
    if (c.without_image) {
      ASSERT_EQ(std::remove((l.src + "/" + kImage).c_str()), 0);
    }
    auto r = l.install(c.args);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(l.read_src("tolvane.bak"), "stale backup") << what;
    EXPECT_EQ(test_support::file_exists(l.src + "/" + kImage), !c.without_image) << what;
    if (!c.without_image) {
      EXPECT_EQ(l.read_src(kImage), original_image()) << what;
    }
    EXPECT_EQ(l.read_src("tolvane.def"), delivered_definitions()) << what;
    EXPECT_TRUE(l.inst_is_empty()) << what;
    EXPECT_FALSE(test_support::file_exists(l.src + "/" + d244 + "/" + kImage)) << what;
  }
}

// Where the system's set is UTF-8 every message is its UTF-8 text, and the
// names in it are as typed.
TEST(InstallerCli, MessagesAreUtf8WhereTheSystemsSetIs) {
  SKIP_ON_WINDOWS("the tests run under code page 932 there");
  Layout l;
  const std::string target = l.root / "\xe5\x85\x88";  // 先
  test_support::make_directory(target);
  test_support::RunOptions o;
  o.env = {{"LC_ALL", "C.UTF-8"}};
  auto r = l.install({target}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, dos(fmt(imsg::generating.utf8, {kImage}) + imsg::found_keyword.utf8 +
                       imsg::generated.utf8 +
                       fmt(imsg::copying.utf8, {"tolvane.def", target + "/tolvane.def"}) +
                       imsg::copy_done.utf8 +
                       fmt(imsg::copying.utf8, {kImage, target + "/" + kImage}) +
                       imsg::copy_done.utf8 + imsg::installed.utf8));
  EXPECT_EQ(l.read_src(kImage), with_path(original_image(), target + "/tolvane.def"));

  const std::string d244(244, 'd');
  r = l.install({d244}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, dos(fmt(imsg::install_dir_too_long.utf8, {d244})));
  r = l.install({"."}, o);
  EXPECT_EQ(r.out, dos(fmt(imsg::generating.utf8, {kImage}) + imsg::found_keyword.utf8 +
                       imsg::generated.utf8 + imsg::same_directory.utf8 + imsg::installed.utf8));
}

// Only the exact spellings ask for help or the version; touching no file.
TEST(InstallerCli, HelpAndVersionGoToStandardOutputWithStatusZero) {
  const struct {
    std::string arg;
    std::string out;
  } cases[] = {
      {"--help", dos(fmt(imsg::usage.shift_jis, {tolvinst_exe()}))},
      {"--version", "tolvinst 1.10\r\n"},
  };
  for (const auto& c : cases) {
    Layout l;
    auto r = l.install({c.arg});
    EXPECT_EQ(r.status, 0) << c.arg;
    EXPECT_EQ(r.out, c.out) << c.arg;
    EXPECT_EQ(r.err, "") << c.arg;
    EXPECT_EQ(l.read_src(kImage), original_image()) << c.arg;
    EXPECT_FALSE(test_support::file_exists(l.src + "/tolvane.bak")) << c.arg;
  }
}

// Any other argument is still the install directory, one called --help too.
TEST(InstallerCli, ADirectoryNamedLikeAnOptionIsInstalledInto) {
  Layout l;
  test_support::make_directory(l.src + "/--help");
  auto r = l.install({"./--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::read_file(l.src + "/--help/tolvane.def"), delivered_definitions());
  r = l.install({"--helpx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, system_error("--helpx", "No such file or directory"));
}

TEST(InstallerCli, A243ByteInstallDirectoryFillsThePathField) {
  Layout l;
  const std::string d243(243, 'd');
  test_support::make_directory(l.src + "/" + d243);
  auto r = l.install({d243});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string image = l.read_src(kImage);
  EXPECT_EQ(image, with_path(original_image(), d243 + "/tolvane.def"));
  size_t at = image.find(kMarker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(image.substr(at + 16 + 243, 13), std::string("/tolvane.def") + '\0');
  EXPECT_EQ(test_support::read_file(l.src + "/" + d243 + "/" + kImage), image);
}

TEST(InstallerCli, AFailedImageWriteKeepsTheBackupAndLeavesNoShortImage) {
  SKIP_ON_WINDOWS("a child process cannot be given a file size limit");
  Layout l;
  test_support::RunOptions o;
  o.file_size_limit = 4096;  // the new image cannot grow past this
  auto r = l.install({l.inst}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, dos(fmt(imsg::generating.shift_jis, {kImage}) + imsg::found_keyword.shift_jis));
  EXPECT_EQ(r.err, system_error(kImage, "File too large"));
  EXPECT_EQ(l.read_src("tolvane.bak"), original_image());
  EXPECT_FALSE(test_support::file_exists(l.src + "/" + kImage));
  EXPECT_TRUE(l.inst_is_empty());

  // Run again, nothing short stands in for the image, so the backup stays.
  r = l.install({l.inst});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, system_error(kImage, "No such file or directory"));
  EXPECT_EQ(l.read_src("tolvane.bak"), original_image());
}

/// A copy of the definition file that fails: reported with the system's text
/// for the source or the target, with the image rebuilt, no image copied and
/// no short copy left.
struct CopyFailure {
  const char* what;
  std::function<void(Layout&, test_support::RunOptions&)> prepare;
  bool source_reported;  // else the target
  const char* text;
  bool target_stays;  // what stood there before: the copy made none
};

void expect_copy_failure(const CopyFailure& c) {
  Layout l;
  test_support::RunOptions o;
  c.prepare(l, o);
  auto r = l.install({l.inst}, o);
  const std::string target = l.inst + "/tolvane.def";
  EXPECT_EQ(r.status, 1) << c.what;
  EXPECT_EQ(r.out, generation() + copy_line("tolvane.def", target)) << c.what;
  EXPECT_EQ(r.err, system_error(c.source_reported ? "tolvane.def" : target, c.text)) << c.what;
  EXPECT_EQ(l.read_src(kImage), with_path(original_image(), target)) << c.what;
  EXPECT_FALSE(test_support::file_exists(l.inst + "/" + kImage)) << c.what;
  EXPECT_EQ(test_support::file_exists(target), c.target_stays) << c.what;
}

TEST(InstallerCli, CopyFailuresAreReportedAndLeaveNoShortCopy) {
  const CopyFailure cases[] = {
      {"the source cannot be read",
       [](Layout& l, test_support::RunOptions&) {
         std::remove((l.src + "/tolvane.def").c_str());
         test_support::make_directory(l.src + "/tolvane.def");
       },
       true, "Is a directory", false},
      {"the target cannot be created",
       [](Layout& l, test_support::RunOptions&) {
         test_support::make_directory(l.inst + "/tolvane.def");
       },
       false, "Is a directory", true},
  };
  for (const auto& c : cases) expect_copy_failure(c);
}

TEST(InstallerCli, ACopyThatFillsTheDiskIsReportedAndRemoved) {
  SKIP_ON_WINDOWS("a child process cannot be given a file size limit");
  expect_copy_failure({"the target fills the disk",
                       [](Layout& l, test_support::RunOptions& o) {
                         // The image fits under the limit, the definition file does not.
                         o.file_size_limit = static_cast<long long>(original_image().size()) + 16;
                         std::string big = delivered_definitions();
                         while (big.size() < original_image().size() + 70000) big += "# filler\n";
                         test_support::write_file(l.src + "/tolvane.def", big);
                       },
                       false, "File too large", false});
}

}  // namespace
}  // namespace cli
