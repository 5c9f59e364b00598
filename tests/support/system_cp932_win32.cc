/*
 * Decodes code page 932 to UTF-16 with the Windows converter, measuring first and then filling a
 * buffer of that size, and from there either re-encodes as UTF-8 or widens each unit to a code
 * point.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "system_cp932.h"

namespace test_support {

std::string decode_cp932(const std::string& sjis) {
  // MultiByteToWideChar fails on a length of zero, so empty text would otherwise be reported as
  // invalid.
  if (sjis.empty()) return "";
  int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis.data(),
                                 static_cast<int>(sjis.size()), nullptr, 0);
  if (wide <= 0) {
    ADD_FAILURE() << "not valid CP932";
    return "";
  }
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis.data(), static_cast<int>(sjis.size()),
                      w.data(), wide);
  // The explicit length keeps a terminating null out of the count: the bytes 83 41 give one wide
  // character and three UTF-8 bytes.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

bool system_decode_cp932(const std::string& sjis, std::u32string* out) {
  // Cleared first, so that refused bytes leave `out` empty.
  out->clear();
  if (sjis.empty()) return true;
  int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis.data(),
                                 static_cast<int>(sjis.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis.data(), static_cast<int>(sjis.size()),
                      w.data(), wide);
  for (wchar_t c : w) out->push_back(static_cast<char32_t>(c));  // code page 932 stays in the BMP
  return true;
}

}  // namespace test_support
