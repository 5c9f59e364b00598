/*
 * Decodes CP932 bytes to UTF-8 by way of UTF-16, recording a test failure when the bytes are not
 * valid.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "cp932.h"

namespace test_support {

std::string decode_cp932(const std::string& sjis) {
  // MultiByteToWideChar fails on a length of zero, so without this return empty text would be
  // reported as invalid CP932.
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
  int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace test_support
