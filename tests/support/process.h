// Runs a built program as a child process, with its standard streams in
// files, and hands back exactly what it wrote and how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunOptions {
  std::string directory;                                    // working directory; "" keeps ours
  std::string input;                                        // standard input
  std::vector<std::pair<std::string, std::string>> env;     // variables to set
  std::string output_path;  // when set, standard output goes to this file instead
  long long file_size_limit = -1;  // POSIX: the largest file the child may write
  // Kill the child (SIGKILL; TerminateProcess on Windows) as soon as a new
  // file by the name `kill_when_file` (not the one that stood there when it
  // started) holds at least `kill_at_size` bytes.
  std::string kill_when_file;
  long long kill_at_size = 0;
  // POSIX: the signal sent then instead of SIGKILL (SIGINT, say).
  int kill_signal = 0;
  // POSIX: run as the unprivileged user "nobody" when the tests run as root,
  // so that permission bits are honoured.
  bool unprivileged = false;
};

struct RunResult {
  int status = -1;  // the exit status; -1 when the child did not exit normally
  int signal = 0;   // POSIX: the signal that ended the child, if one did
  std::string out;
  std::string err;
};

/// Runs `program` with `args` (argument 0 is `program` itself). TLVDEF is
/// removed from the child's environment unless `options.env` sets it.
///
/// The locale is pinned, so that no test depends on the machine's: on POSIX
/// the child gets LC_ALL=C, and none of LC_ALL, LC_CTYPE and LANG of ours,
/// unless `options.env` sets one of them (then only what it sets). Under
/// Wine the code page is the test run's own, 932 (the "windows" preset sets
/// the locale that gives it), for the tests and their children alike.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

}  // namespace test_support
