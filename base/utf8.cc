/*
 * Turns UTF-8 bytes into code points and back, and judges whole buffers. decode() takes the
 * expected length and the second byte's range from shape_of(), checks the later bytes one by one,
 * and only then puts the code point together. is_well_formed() walks a buffer, calling decode() at
 * each non-ASCII byte and stepping on by the length it returns. No state is kept between calls.
 */
#include "utf8.h"

namespace tolvane::utf8 {

namespace {

// The range the second byte must lie in, by the first byte; the later bytes
// are always 0x80-0xBF. Only these narrower ranges keep out overlong forms,
// surrogates and code points above U+10FFFF.
struct Shape {
  int length;
  uint8_t second_low;
  uint8_t second_high;
};

Shape shape_of(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  // Continuation bytes 0x80-0xBF cannot lead; 0xC0 and 0xC1 could begin only overlong forms.
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

Decoded decode(const uint8_t* p, size_t size) {
  uint8_t b = p[0];
  if (b < 0x80) return {Sequence::complete, 1, b};
  Shape s = shape_of(b);
  if (s.length == 0) return {Sequence::ill_formed, 0, 0};
  for (int i = 1; i < s.length; ++i) {
    // Tested before p[i] is read. A wrong byte ahead of the end still decides: E0 80 is
    // ill_formed, not incomplete.
    if (static_cast<size_t>(i) == size) return {Sequence::incomplete, 0, 0};
    uint8_t low = i == 1 ? s.second_low : 0x80;
    uint8_t high = i == 1 ? s.second_high : 0xBF;
    if (p[i] < low || p[i] > high) return {Sequence::ill_formed, 0, 0};
  }
  static const uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask strips the length bits: E3 82 A2 gives 3, then 0xC2, then 0x30A2.
  uint32_t cp = b & kLeadMask[s.length];
  for (int i = 1; i < s.length; ++i) cp = cp << 6 | (p[i] & 0x3F);
  return {Sequence::complete, s.length, cp};
}

int encode(uint32_t cp, uint8_t out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
    out[1] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | cp >> 18);
  out[1] = static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

bool is_well_formed(const uint8_t* p, size_t size, bool* has_long_sequence) {
  *has_long_sequence = false;
  size_t i = 0;
  while (i < size) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    Decoded d = decode(p + i, size - i);
    // Only the buffer's end leads here. The cut-off character leaves the flag alone, so E3 82 by
    // itself reports no long sequence.
    if (d.kind == Sequence::incomplete) return true;
    if (d.kind == Sequence::ill_formed) return false;
    if (d.length >= 3) *has_long_sequence = true;
    i += static_cast<size_t>(d.length);
  }
  return true;
}

}  // namespace tolvane::utf8
