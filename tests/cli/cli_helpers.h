// What the command-line tests share: the built converter, expected texts in
// the converter's own bytes, and a fixture with a directory of its own.
// Every run compares bytes with the locale pinned (LC_ALL=C, or code page 932
// under Wine; see run_program), where names and messages are Shift-JIS; a
// test of UTF-8 behaviour sets LC_ALL=C.UTF-8 itself.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "files.h"
#include "host.h"
#include "messages.h"
#include "process.h"

namespace cli {

/// The text as a DOS text stream carries it: every line feed as CR LF.
inline std::string dos(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// `format` with each "%s" replaced by the next argument.
inline std::string fmt(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  size_t from = 0;
  for (const std::string& a : args) {
    size_t at = format.find("%s", from);
    if (at == std::string::npos) break;
    out += format.substr(from, at - from) + a;
    from = at + 2;
  }
  return out + format.substr(from);
}

/// The built converter, as this platform runs it.
inline const std::string& tolvane_exe() {
  static const std::string path = test_support::built_path(TOLVANE_EXE);
  return path;
}

/// The banner and the usage as the converter writes them where messages are
/// in `charset` (Shift-JIS under the pinned locale).
inline std::string banner(tolvane::Charset charset = tolvane::Charset::shift_jis) {
  return dos(fmt(tolvane::msg::banner_start.in(charset), {}) +
             fmt(tolvane::msg::banner_version.in(charset), {"1.10 $Date: 1997/04/18 14:33:09 $"}) +
             tolvane::msg::banner_body.in(charset));
}

inline std::string usage(const std::string& program,
                         tolvane::Charset charset = tolvane::Charset::shift_jis) {
  return dos(fmt(tolvane::msg::usage_line.in(charset), {program}) +
             tolvane::msg::usage_options.in(charset) + tolvane::msg::usage_files.in(charset));
}

/// The system error form for a name and the C library's text.
inline std::string system_error(const std::string& name, const std::string& text) {
  return dos(name + ": " + text + "\n");
}

class CliTest : public ::testing::Test {
 protected:
  test_support::RunResult run(const std::vector<std::string>& args,
                              test_support::RunOptions options = {}) {
    if (options.directory.empty()) options.directory = dir.path();
    return test_support::run_program(tolvane_exe(), args, options);
  }
  std::string path(const std::string& name) const { return dir / name; }
  void write(const std::string& name, const std::string& bytes) const {
    test_support::write_file(dir / name, bytes);
  }
  std::string read(const std::string& name) const { return test_support::read_file(dir / name); }
  bool exists(const std::string& name) const { return test_support::file_exists(dir / name); }

  test_support::TempDir dir;
};

}  // namespace cli
