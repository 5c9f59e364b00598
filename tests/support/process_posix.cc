/*
 * Runs a program in a forked child whose standard streams are files in a temporary directory, then
 * reports how it ended and what it wrote. Arguments, environment and the watched file's inode are
 * prepared in the parent; the child only redirects, restricts itself and calls execve(). The
 * parent then blocks until the child ends, or polls for a new file that has grown large enough to
 * be the cue for killing it.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "files.h"
#include "process.h"

extern char** environ;

namespace test_support {

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  TempDir io;
  std::string in_path = io.path() + "/in", out_path = io.path() + "/out",
              err_path = io.path() + "/err";
  write_file(in_path, options.input);
  std::string stdout_path = options.output_path.empty() ? out_path : options.output_path;

  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  // These pointers reach into argv_storage, which must not change from here on.
  std::vector<char*> argv;
  for (std::string& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Everything the child needs is made before fork(): between fork() and
  // exec() a child of a threaded test may only make system calls.
  std::vector<std::string> env_storage;
  auto names_the_locale = [](const std::string& name) {
    return name == "LC_ALL" || name == "LC_CTYPE" || name == "LANG";
  };
  bool locale_given = false;
  for (const auto& set : options.env) locale_given |= names_the_locale(set.first);
  // Variables that options.env sets are left out, so that no inherited copy competes with the new
  // value; inherited locale variables go in any case.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == "TLVDEF" || names_the_locale(name);
    for (const auto& set : options.env) replaced |= set.first == name;
    if (!replaced) env_storage.push_back(entry);
  }
  // The locale is pinned: the machine's own must never change a byte.
  if (!locale_given) env_storage.push_back("LC_ALL=C");
  for (const auto& [name, value] : options.env) env_storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  bool drop_root = options.unprivileged && geteuid() == 0;
  struct stat watched;
  // Zero stands for no earlier file, so whatever appears later counts as new.
  ino_t first_inode = 0;
  if (!options.kill_when_file.empty() && stat(options.kill_when_file.c_str(), &watched) == 0) {
    first_inode = watched.st_ino;
  }

  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit() skips the exit handlers and unflushed output inherited from the parent; 126 marks
    // failed setup, 127 a failed execve().
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Comes after the opens: a relative output path is resolved from the parent's directory, a
    // relative program path from the new one.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      // Writes past the limit then fail with EFBIG instead of killing the child.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Groups go first, since after setuid() the child has no right to change them.
    if (drop_root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  RunResult result;
  int wstatus = 0;
  for (;;) {
    // With a file to watch, WNOHANG gives 0 while the child runs, and the loop goes on to look at
    // the file.
    pid_t done = waitpid(pid, &wstatus, options.kill_when_file.empty() ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (stat(options.kill_when_file.c_str(), &watched) == 0 && watched.st_ino != first_inode &&
        watched.st_size >= options.kill_at_size) {
      kill(pid, options.kill_signal != 0 ? options.kill_signal : SIGKILL);
      while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    usleep(200);
  }
  // A child ended by SIGKILL gives status -1 and signal 9; one that exits with 3 gives status 3
  // and signal 0.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  if (options.output_path.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace test_support
