// Temporary directories and whole-file reads and writes for tests.
#pragma once

#include <string>
#include <vector>

namespace test_support {

/// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
/// The file's bytes; "" when it cannot be read (see file_exists).
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
/// Removes the file if there is one.
void remove_file(const std::string& path);
void make_directory(const std::string& path);

/// `names` of entries in `directory`, put in the order the system lists that
/// directory, each with `prefix` in front and every "/" made the platform's
/// separator: the names, in the order, that argument expansion hands out.
std::vector<std::string> in_listing_order(const std::string& directory,
                                          std::vector<std::string> names,
                                          const std::string& prefix = "");

/// Sets the file's permission bits (on Windows only the owner's write bit
/// counts: without it the file is read-only).
void set_permissions(const std::string& path, unsigned bits);
/// The file's permission bits, as set_permissions takes them.
unsigned permissions_of(const std::string& path);

}  // namespace test_support
