// What is the same on every platform about the system's character set.
#include "charset.h"

#include <cstring>

namespace tolvane {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// Compares the `size` bytes at `text` with the lower-case `word`, ignoring case.
bool equals_ignoring_case(const char* text, size_t size, const char* word) {
  if (std::strlen(word) != size) return false;
  for (size_t i = 0; i < size; ++i) {
    if (lower(text[i]) != word[i]) return false;
  }
  return true;
}

bool means_utf8(const char* text, size_t size) {
  return equals_ignoring_case(text, size, "utf-8") || equals_ignoring_case(text, size, "utf8");
}

}  // namespace

const SystemCharsets& system_charsets() {
  static const SystemCharsets found = detect_system_charsets();
  return found;
}

bool is_utf8_codeset(const char* codeset) {
  return codeset != nullptr && means_utf8(codeset, std::strlen(codeset));
}

Charset charset_named_in(const char* locale_name) {
  if (locale_name == nullptr) return Charset::shift_jis;
  const char* dot = std::strchr(locale_name, '.');
  if (dot == nullptr) return Charset::shift_jis;
  const char* codeset = dot + 1;
  const char* modifier = std::strchr(codeset, '@');
  size_t size = modifier != nullptr ? static_cast<size_t>(modifier - codeset) : std::strlen(codeset);
  return means_utf8(codeset, size) ? Charset::utf8 : Charset::shift_jis;
}

}  // namespace tolvane
