// An independent check of UTF-8 output, by the table of well-formed byte
// sequences in the Unicode standard, for tests of what the programs write.
#pragma once

#include <string>

namespace test_support {

/// True when `text` is well-formed UTF-8 throughout: every character whole,
/// no overlong form, no surrogate, nothing above U+10FFFF.
inline bool is_well_formed_utf8(const std::string& text) {
  auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
  for (size_t i = 0; i < text.size();) {
    unsigned b = byte(i);
    size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (b < 0x80) {
      ++i;
      continue;
    } else if (in(b, 0xC2, 0xDF)) {
      length = 2;
    } else if (in(b, 0xE0, 0xEF)) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (in(b, 0xF0, 0xF4)) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (!in(byte(i + 1), low, high)) return false;
    for (size_t k = 2; k < length; ++k) {
      if (!in(byte(i + k), 0x80, 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace test_support
