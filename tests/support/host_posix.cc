// POSIX side of the test host facts: paths are bytes, hidden means a dot.
#include <unistd.h>

#include "files.h"
#include "host.h"

namespace test_support {

std::string built_path(const std::string& path) { return path; }

std::filesystem::path file_path(const std::string& name) { return std::filesystem::path(name); }

std::string path_bytes(const std::filesystem::path& path) { return path.generic_string(); }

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

bool ignores_permissions() { return geteuid() == 0; }

}  // namespace test_support
