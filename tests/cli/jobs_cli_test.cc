// --jobs against the run without it: on random streams and random folders,
// in every mode, the bytes written, every file and backup, every message in
// its order and the exit status must be the same.
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cli_helpers.h"
#include "host.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// Each test stops drawing new rounds once this much time has gone (under
// Wine, or with sanitizers, a round takes many times as long).
constexpr auto kBudget = std::chrono::seconds(8);
constexpr int kMinRounds = 3;

bool time_left(Clock::time_point start, int round) {
  return round < kMinRounds || Clock::now() - start < kBudget;
}

// Text where the stages and the reader decide something, in lines of every
// length: kana and marks in both widths, lead bytes (alone too), CR, commas,
// letters and digits in both widths, UTF-8 sequences, bytes no table holds;
// now and then a line longer than a block, and perhaps a Ctrl-Z.
std::string random_text(std::mt19937& random, size_t size) {
  static const char* const kBits[] = {
      "\xb6", "\xde", "\xdf", "\x83\x4a", "\x81\x5b", "-", "\x81\x7c", ",", "A", "7", "\x82\x60",
      "\x82\x4f", " ", "\x81\x40", "\r", "\x88\x9f", "\x81", "\xe3\x81\x82", "\xef\xbd\xb6",
      "\x80", "\xa0", "a", "\t", "\x87\x40"};
  std::string text;
  while (text.size() < size) {
    unsigned kind = random() % 100;
    size_t length = kind < 2 ? 140 * 1024 + random() % (200 * 1024)
                    : kind < 8 ? 1000 + random() % 60
                               : random() % 80;
    for (size_t n = 0; n < length; ++n) text += kBits[random() % (sizeof kBits / sizeof *kBits)];
    text += random() % 3 == 0 ? "\r\n" : "\n";
  }
  text.resize(size);
  if (random() % 5 == 0) text[random() % text.size()] = '\x1a';
  return text;
}

// Well-formed UTF-8 with kana: what the guard refuses unless --from is given.
std::string utf8_text(std::mt19937& random) {
  std::string text;
  for (unsigned n = random() % 200; n > 0; --n) text += random() % 2 ? "\xe3\x81\x8b\xe3\x82\x99" : "ab\n";
  return text + "\xe3\x81\x82\n";
}

std::vector<std::string> random_modes(std::mt19937& random) {
  static const std::vector<std::vector<std::string>> kModes = {
      {}, {"-d"}, {"-a", "-c"}, {"--to=utf-8"}, {"--from=utf-8"}, {"--from=utf-8", "--to=sjis"},
      {"--eol=lf"}, {"--eol=keep"}, {"--from=sjis"}};
  return kModes[random() % kModes.size()];
}

std::string jobs_option(std::mt19937& random, unsigned fewest = 1) {
  return "--jobs=" + std::to_string(fewest + random() % (9 - fewest));
}

// Every file under `root` by its path, with its contents.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  const auto base = test_support::file_path(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
    std::string name = test_support::path_bytes(entry.path().lexically_relative(base));
    files[name] = entry.is_directory() ? "<directory>" : test_support::read_file(root + "/" + name);
  }
  return files;
}

class JobsCli : public CliTest {
 protected:
  // A space for the ideographic one, a long replacement, a deletion.
  void SetUp() override {
    write("rules.def",
          "/\x81\x40/ /\n"
          "/\x88\x9f/\x82\xa0\x82\xa2\x82\xa4\x82\xa6 ABC/\n"
          "/\x84\xa0//\n");
  }

  test_support::RunResult run_with_rules(std::vector<std::string> args,
                                         test_support::RunOptions o = {}) {
    o.env.push_back({"TLVDEF", path("rules.def")});
    return run(args, o);
  }

  // A folder of many small files, most of them sharing a backup with
  // others: s1.txt, s1.doc, s1 and s1.x all take s1.bak (and S1.doc too
  // where the system folds case). Its names make more groups than a worker
  // takes at once, so that names which share a backup come to different
  // workers, which rewrite them at the same time, when their keys are
  // wrong; then a backup holds what an earlier name held, as the plain run
  // never leaves it.
  static void make_crowded_folder(const std::string& at, std::mt19937& random) {
    test_support::make_directory(at);
    static const char* const kEndings[] = {".txt", ".doc", "", ".x", ".x.txt"};
    for (unsigned stem = 0; stem < 40; ++stem) {
      for (const char* ending : kEndings) {
        if (random() % 2 != 0) continue;
        std::string name = (random() % 4 == 0 ? "S" : "s") + std::to_string(stem) + ending;
        // Different in each file, and never already converted.
        std::string text = name + " \xb6\xde\n" + random_text(random, 1 + random() % 300);
        test_support::write_file(at + "/" + name, text);
      }
    }
  }

  // Fills `root` with the folders and files of round `seed`: the same seed
  // gives the same tree, made in the same order. With `crowded`, also the
  // folder d3 of make_crowded_folder().
  static void make_tree(const std::string& root, unsigned seed, bool crowded = false) {
    std::mt19937 random(seed);
    if (crowded) make_crowded_folder(root + "/d3", random);
    std::vector<std::string> made;
    for (const char* folder : {"d1", "d2"}) {
      std::string at = root + "/" + folder;
      test_support::make_directory(at);
      for (unsigned n = 2 + random() % 6; n > 0; --n) {
        std::string stem = "f" + std::to_string(random() % 5);
        static const char* const kExtensions[] = {".txt", ".doc", "", ".bak", ".TXT"};
        std::string name = stem + kExtensions[random() % 5];
        size_t size = random() % 8 == 0 ? 300 * 1024 + random() % (200 * 1024) : random() % 6000;
        std::string text = random() % 10 == 0 ? utf8_text(random)
                           : size == 0        ? ""
                                              : random_text(random, size);
        test_support::write_file(at + "/" + name, text);
        made.push_back(std::string(folder) + "/" + name);
      }
      if (random() % 3 == 0) test_support::make_directory(at + "/sub.txt");
    }
    // Now and then a file of d1 also under names in d2: a hard link, and a
    // symbolic link whose own name may share a backup with a file there.
    const std::string& linked = made[random() % 2];
    std::error_code ignored;  // where the system has no such links, none are made
    if (random() % 2 == 0) {
      std::filesystem::create_hard_link(test_support::file_path(root + "/" + linked),
                                        test_support::file_path(root + "/d2/f" +
                                                                std::to_string(random() % 5) +
                                                                ".TXT"),
                                        ignored);
    }
    if (!test_support::kWindows && random() % 2 == 0) {
      std::filesystem::create_symlink("../" + linked,
                                      test_support::file_path(root + "/d2/f" +
                                                              std::to_string(random() % 5) +
                                                              ".doc"),
                                      ignored);
    }
  }

  // Arguments over the tree: wildcards, over both folders too, a name twice,
  // a name that is not there, and a second pass over a folder, which then
  // lists new backups.
  static std::vector<std::string> tree_arguments(std::mt19937& random) {
    std::vector<std::string> args;
    static const char* const kArgs[] = {"d1/*",      "d2/*.txt", "d2/f[0-2]*", "missing.txt",
                                        "d1/f1.txt", "d2/*",     "d1/*.doc",   "*/*.txt",
                                        "d*/f[0-2]*"};
    constexpr unsigned kCount = sizeof kArgs / sizeof *kArgs;
    for (unsigned n = 1 + random() % 4; n > 0; --n) args.push_back(kArgs[random() % kCount]);
    return args;
  }

  test_support::RunResult run_in(const std::string& directory, std::vector<std::string> args,
                                 test_support::RunOptions o) {
    o.directory = directory;
    return run_with_rules(args, o);
  }
};

TEST_F(JobsCli, TheFilterWritesTheSameBytesAndMessages) {
  std::mt19937 random(16);
  auto start = Clock::now();
  for (int round = 0; time_left(start, round); ++round) {
    test_support::RunOptions o;
    o.input = random_text(random, 50 * 1024 + random() % (1500 * 1024));
    if (round % 5 == 4) o.input = utf8_text(random) + o.input;
    std::vector<std::string> args = random_modes(random);
    args.push_back("-");
    auto plain = run_with_rules(args, o);
    std::string jobs = jobs_option(random);
    args.insert(args.begin(), jobs);
    auto parallel = run_with_rules(args, o);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + jobs + " " + args[1]);
    EXPECT_EQ(parallel.status, plain.status);
    EXPECT_EQ(parallel.err, plain.err);
    ASSERT_EQ(parallel.out.size(), plain.out.size());
    EXPECT_TRUE(parallel.out == plain.out);
  }
}

TEST_F(JobsCli, ToStandardOutputTheSameTextAndMessagesForEveryFile) {
  std::mt19937 random(1997);
  auto start = Clock::now();
  for (int round = 0; time_left(start, round); ++round) {
    test_support::TempDir tree;
    make_tree(tree.path(), static_cast<unsigned>(random()));
    std::vector<std::string> args = random_modes(random);
    args.push_back("-s");
    for (const std::string& a : tree_arguments(random)) args.push_back(a);
    auto plain = run_in(tree.path(), args, {});
    std::string jobs = jobs_option(random);
    args.insert(args.begin(), jobs);
    auto parallel = run_in(tree.path(), args, {});
    SCOPED_TRACE("round " + std::to_string(round) + ": " + jobs);
    EXPECT_EQ(parallel.status, plain.status);
    EXPECT_EQ(parallel.err, plain.err);
    EXPECT_TRUE(parallel.out == plain.out);
  }
}

// Files that share a backup name (many small ones in one folder too), names
// given twice, one file under names in two folders, backups listed by a
// later argument, directories, refused names and, where the system can set
// one, a size limit that makes the rewrite of the big files fail.
TEST_F(JobsCli, InPlaceTheSameFilesBackupsAndMessages) {
  std::mt19937 random(412);
  auto start = Clock::now();
  for (int round = 0; time_left(start, round); ++round) {
    unsigned seed = static_cast<unsigned>(random());
    test_support::TempDir one, many;
    std::vector<std::string> args = random_modes(random);
    test_support::RunOptions o;
    bool crowded = round % 3 == 1;
    make_tree(one.path(), seed, crowded);
    make_tree(many.path(), seed, crowded);
    if (crowded) args.push_back("d3/*");
    if (!test_support::kWindows && round % 3 == 2) {
      o.file_size_limit = 256 * 1024;
      // How many characters a UTF-8 mode counts before a failed write shows
      // depends on where the output buffer was flushed; those runs are
      // compared without the size limit.
      args = {"-d"};
    }
    for (const std::string& a : tree_arguments(random)) args.push_back(a);
    auto plain = run_in(one.path(), args, o);
    // One worker is the plain run itself.
    std::string jobs = jobs_option(random, crowded ? 2 : 1);
    args.insert(args.begin(), jobs);
    auto parallel = run_in(many.path(), args, o);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + jobs);
    EXPECT_EQ(parallel.status, plain.status);
    EXPECT_EQ(parallel.err, plain.err);
    EXPECT_EQ(parallel.out, plain.out);
    EXPECT_TRUE(snapshot(many.path()) == snapshot(one.path()));
  }
}

// Four files rewritten at once when the signal comes: every worker's new
// file is removed, and each file is either as it was or wholly converted.
TEST_F(JobsCli, AnInterruptRemovesEveryWorkersNewFile) {
  SKIP_ON_WINDOWS("a test cannot send a console control event to its child alone");
  std::vector<std::string> texts;
  for (int n = 0; n < 4; ++n) {
    std::string text;
    for (int i = 0; text.size() < (8u << 20); ++i) {
      text += "big" + std::to_string(n) + " line " + std::to_string(i) + "\n";
    }
    write("big" + std::to_string(n) + ".txt", text);
    texts.push_back(text);
  }
  write("tolvane.def", "");
  test_support::RunOptions o;
  o.kill_when_file = path(".big0.txt.tolvane-new");
  o.kill_at_size = 1 << 20;
  o.kill_signal = 15;  // SIGTERM
  auto r = run({"--jobs=4", "big*.txt"}, o);
  ASSERT_EQ(r.signal, 15) << "the conversion ended before the signal came";
  for (const auto& entry : std::filesystem::directory_iterator(test_support::file_path(dir.path()))) {
    EXPECT_EQ(test_support::path_bytes(entry.path().filename()).find(".tolvane-"), std::string::npos)
        << test_support::path_bytes(entry.path().filename());
  }
  for (int n = 0; n < 4; ++n) {
    const std::string name = "big" + std::to_string(n);
    std::string now = read(name + ".txt");
    if (now == texts[n]) {
      EXPECT_FALSE(exists(name + ".bak")) << name;
    } else {
      EXPECT_TRUE(now == dos(texts[n])) << name;
      EXPECT_TRUE(read(name + ".bak") == texts[n]) << name;
    }
  }
}

TEST_F(JobsCli, BadValuesAreUnknownOptions) {
  for (const char* bad : {"--jobs=0", "--jobs=", "--jobs=x", "--jobs=257", "--jobsx"}) {
    auto r = run_with_rules({bad, "-"});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out, banner()) << bad;
    EXPECT_EQ(r.err, dos("unknown option (" + std::string(bad) + ")\n") + usage(tolvane_exe()))
        << bad;
  }
  test_support::RunOptions o;
  o.input = "\x82\x60\n";
  for (const char* good : {"--jobs", "--jobs=1", "--jobs=256"}) {
    auto r = run_with_rules({good, "-"}, o);
    EXPECT_EQ(r.status, 0) << good;
    EXPECT_EQ(r.out, "A\r\n") << good;
  }
}

}  // namespace
}  // namespace cli
