#include "backup_name.h"

#include "platform/file_system.h"
#include "sjis.h"

namespace tolvane {

namespace {

// Where the last "." of the last component stands, or npos.
// Under UTF-8 the name is looked at byte by byte: neither "." nor a
// separator is ever a byte of a UTF-8 character.
size_t extension_start(std::string_view name, Charset charset) {
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    auto b = static_cast<unsigned char>(name[i]);
    if (charset == Charset::shift_jis && sjis::is_lead_byte(b) && i + 1 < name.size() &&
        name[i + 1] != '\0') {
      ++i;
    } else if (platform::is_path_separator(name[i])) {
      dot = std::string_view::npos;
    } else if (b == '.') {
      dot = i;
    }
  }
  return dot;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

size_t last_component_start(std::string_view name, Charset charset) {
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    auto b = static_cast<unsigned char>(name[i]);
    if (charset == Charset::shift_jis && sjis::is_lead_byte(b) && i + 1 < name.size() &&
        name[i + 1] != '\0') {
      ++i;
    } else if (platform::is_path_separator(name[i])) {
      start = i + 1;
    }
  }
  return start;
}

std::string backup_name(std::string_view name, Charset charset) {
  std::string result(name.substr(0, extension_start(name, charset)));
  result += ".bak";
  return result;
}

bool has_backup_extension(std::string_view name, Charset charset) {
  size_t dot = extension_start(name, charset);
  return dot != std::string_view::npos && equals_ignoring_case(name.substr(dot), ".bak");
}

}  // namespace tolvane
