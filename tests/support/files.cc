/*
 * Gives tests temporary directories, whole-file access, permission changes and directory order.
 * Names are byte strings throughout: file_path() turns them into library paths, and path_bytes()
 * turns paths back. Failures to create a temporary directory or write a file throw, while clean-up
 * and existence checks take an error_code and carry on.
 */
#include "files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "host.h"

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("tolvane-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // False both on an error and when the name is already there, so a directory left by another
    // run is not adopted; the next attempt draws a new name.
    if (fs::create_directory(p, ec)) {
      path_ = path_bytes(p);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again first: tests take rights away.
  const fs::path root = file_path(path_);
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The rights must be back before increment() steps into this entry, since a directory without
    // them could not be listed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(file_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // This one check also covers a failed open, because writing to a stream that did not open leaves
  // it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(file_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(file_path(path), ec);
}

void remove_file(const std::string& path) {
  std::error_code ec;
  // A read-only file on Windows goes only once it may be written.
  fs::permissions(file_path(path), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove(file_path(path), ec);
}

void make_directory(const std::string& path) { fs::create_directories(file_path(path)); }

std::vector<std::string> in_listing_order(const std::string& directory,
                                          std::vector<std::string> names,
                                          const std::string& prefix) {
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(file_path(directory))) {
    listed.push_back(path_bytes(entry.path().filename()));
  }
  // A name that is not in the listing gets position listed.size(), so it sorts behind those that
  // are, and the stable sort keeps such names in the order given.
  auto position = [&](const std::string& name) {
    return std::find(listed.begin(), listed.end(), name) - listed.begin();
  };
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return position(a) < position(b);
  });
  for (auto& name : names) name = native_separators(prefix + name);
  return names;
}

void set_permissions(const std::string& path, unsigned bits) {
  // The mask drops file type bits, so a full mode such as 0100644 is applied as 0644.
  fs::permissions(file_path(path), static_cast<fs::perms>(bits & 07777));
}

unsigned permissions_of(const std::string& path) {
  // status() follows symbolic links, so a link gives its target's bits.
  return static_cast<unsigned>(fs::status(file_path(path)).permissions() & fs::perms::mask);
}

}  // namespace test_support
