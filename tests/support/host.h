// What differs between the systems the tests run on, stated once: every test
// that expects a platform's own separator, executable name, hidden file or
// path form takes it from here.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

#ifdef _WIN32
inline constexpr bool kWindows = true;
inline constexpr char kSeparator = '\\';
inline constexpr char kExecutableSuffix[] = ".exe";
#else
inline constexpr bool kWindows = false;
inline constexpr char kSeparator = '/';
inline constexpr char kExecutableSuffix[] = "";
#endif

/// Skips the calling test on Windows, saying why its case cannot be set up
/// there. The test's code still compiles everywhere.
#define SKIP_ON_WINDOWS(why) \
  if (test_support::kWindows) GTEST_SKIP() << "not on Windows: " << why

/// `name` with every "/" turned into the platform's own separator, the form
/// in which argument expansion hands names to the driver.
inline std::string native_separators(std::string name) {
  for (char& c : name) {
    if (c == '/') c = kSeparator;
  }
  return name;
}

/// Every name of `names` through native_separators().
inline std::vector<std::string> native_separators(std::vector<std::string> names) {
  for (std::string& name : names) name = native_separators(std::move(name));
  return names;
}

/// A path that the build system handed to a test (TOLVANE_EXE and the like)
/// as this platform opens and runs it. Under Wine the build's Unix path
/// becomes the same file on drive Z:, with backslashes.
std::string built_path(const std::string& path);

/// A file name made of bytes, as the programs' own narrow file calls read
/// them (on Windows through the system's ANSI code page), for the standard
/// library's file system calls, which would take the bytes differently.
std::filesystem::path file_path(const std::string& name);

/// The inverse of file_path(): the bytes of a path, with "/" separators.
std::string path_bytes(const std::filesystem::path& path);

/// Creates a file that directory listings leave out as hidden and returns
/// its name: "." and `stem` on POSIX, `stem` with the hidden attribute on
/// Windows.
std::string write_hidden_file(const std::string& directory, const std::string& stem,
                              const std::string& bytes);

/// Creates a directory that listings leave out as hidden, as
/// write_hidden_file() creates a file, and returns its name.
std::string make_hidden_directory(const std::string& directory, const std::string& stem);

/// True where a file name of Shift-JIS bytes names the file it spells: on
/// POSIX always (names are bytes), on Windows when the ANSI code page, which
/// the programs' narrow file calls go through, is 932.
bool takes_shift_jis_names();

/// True where a file name of UTF-8 bytes names the file it spells: on POSIX
/// always, on Windows when the ANSI code page is 65001.
bool takes_utf8_names();

/// True when permission bits do not stop this process (root on POSIX).
bool ignores_permissions();

/// POSIX, as root: gives the file to the user and group "nobody" (65534).
/// Returns false where that cannot be done.
bool give_to_nobody(const std::string& path);

/// The file's owner and group ids, "uid:gid" ("" where there are none).
std::string owner_of(const std::string& path);

/// True when `path` is a symbolic link (not followed).
bool is_symbolic_link(const std::string& path);

}  // namespace test_support
