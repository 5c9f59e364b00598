// POSIX side of the test host facts: paths are bytes, hidden means a dot.
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "host.h"

namespace test_support {

std::string built_path(const std::string& path) { return path; }

std::filesystem::path file_path(const std::string& name) { return std::filesystem::path(name); }

std::string path_bytes(const std::filesystem::path& path) { return path.generic_string(); }

// The returned name has no directory in front, so it can be compared with a listing's entries.
std::string write_hidden_file(const std::string& directory, const std::string& stem,
                              const std::string& bytes) {
  std::string name = "." + stem;
  write_file(directory + "/" + name, bytes);
  return name;
}

std::string make_hidden_directory(const std::string& directory, const std::string& stem) {
  std::string name = "." + stem;
  make_directory(directory + "/" + name);
  return name;
}

bool takes_shift_jis_names() { return true; }

bool takes_utf8_names() { return true; }

// The effective user counts, since that is the one the kernel checks file access against.
bool ignores_permissions() { return geteuid() == 0; }

bool give_to_nobody(const std::string& path) {
  // Without root the && stops before chown() is tried, and the file keeps its owner.
  return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
}

std::string owner_of(const std::string& path) {
  struct stat st;
  // stat() follows a link, so the ids are those of its target; a missing file gives "".
  if (stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

bool is_symbolic_link(const std::string& path) {
  struct stat st;
  // lstat() looks at the link itself, so a dangling link still counts as one.
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace test_support
