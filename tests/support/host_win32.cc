// Windows side of the test host facts: drive Z: under Wine, the ANSI code
// page for byte names, and the hidden attribute.
#include <windows.h>

#include <stdexcept>

#include "files.h"
#include "host.h"

namespace test_support {

std::string built_path(const std::string& path) {
  // Wine maps the Unix root to drive Z:; a native build already hands over
  // a path with a drive letter.
  std::string result = !path.empty() && path[0] == '/' ? "Z:" + path : path;
  // Runs after the drive is in front, so "/home/a" becomes "Z:\home\a"; a path with a drive letter
  // changes only its slashes.
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

std::filesystem::path file_path(const std::string& name) {
  // A zero length makes MultiByteToWideChar return 0, which would throw below; an empty name gives
  // an empty path instead.
  if (name.empty()) return {};
  // The first call, with no buffer, only measures. As the length is passed explicitly, no
  // terminating null is counted, and the string is exactly `size` wide characters long.
  int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0) throw std::runtime_error("not a name in the ANSI code page: " + name);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
  return std::filesystem::path(wide);
}

std::string path_bytes(const std::filesystem::path& path) {
  // The generic form has "/" between its parts, so what comes back can be joined and compared with
  // "/" as on POSIX.
  std::wstring wide = path.generic_wstring();
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

namespace {

void hide(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // The hidden bit is added to the attributes already there, so a file with 0x20 ends with 0x22
  // and loses nothing. A missing file throws here.
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) {
    throw std::runtime_error("cannot hide " + path);
  }
}

}  // namespace

std::string write_hidden_file(const std::string& directory, const std::string& stem,
                              const std::string& bytes) {
  write_file(directory + "/" + stem, bytes);
  // Hiding comes second because attributes can only be set on a file that exists.
  hide(directory + "/" + stem);
  return stem;
}

std::string make_hidden_directory(const std::string& directory, const std::string& stem) {
  make_directory(directory + "/" + stem);
  hide(directory + "/" + stem);
  return stem;
}

bool takes_shift_jis_names() { return GetACP() == 932; }

bool takes_utf8_names() { return GetACP() == CP_UTF8; }

bool ignores_permissions() { return false; }

bool give_to_nobody(const std::string& path) {
  (void)path;
  return false;
}

std::string owner_of(const std::string& path) {
  (void)path;
  return "";
}

bool is_symbolic_link(const std::string& path) {
  std::error_code error;
  // The error is dropped, so a path that cannot be examined counts as no link.
  return std::filesystem::is_symlink(file_path(path), error);
}

}  // namespace test_support
