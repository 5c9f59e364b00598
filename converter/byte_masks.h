// Which bytes of a block of 64 are what, one bit a byte (bit i for byte i):
// the masks that let the UTF-8 output find where characters begin without
// walking them one by one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

struct ByteMasks {
  uint64_t high;  // 0x80 and above
  uint64_t lead;  // a lead byte of a double-byte code: 0x81-0x9F, 0xE0-0xFC
  uint64_t line;  // LF
};

/// The masks of the 64 bytes at `p`, byte by byte, for any processor.
ByteMasks byte_masks_portable(const uint8_t* p);

/// The same masks with wide compares: SSE2 (every x86-64 processor) and
/// AVX2. Call each only where byte_masks_available() says so.
ByteMasks byte_masks_sse2(const uint8_t* p);
ByteMasks byte_masks_avx2(const uint8_t* p);

enum class MaskPath { portable, sse2, avx2 };

/// True when this build holds the path and this processor can run it.
bool byte_masks_available(MaskPath path);

/// The widest path available.
MaskPath widest_mask_path();

/// The end of the last byte in [p, p + size) below 0x40 that is none of
/// the comma, the hyphen, the line feed and the digits; 0 when there is
/// none. Wide compares where the build has them.
size_t last_neutral_end(const uint8_t* p, size_t size);

/// line_feed_flags() from byte `i` of `p` on, a byte at a time: where the
/// blocks of a wide search end.
inline uint8_t* line_feed_flags_from(const uint8_t* p, size_t i, size_t size, uint8_t before, uint8_t* flags) {
  uint8_t last = i > 0 ? p[i - 1] : before;
  for (; i < size; ++i) {
    if (p[i] == '\n') *flags++ = last == '\r' ? 1 : 0;
    last = p[i];
  }
  return flags;
}

/// Writes at `flags` one byte for each line feed of the `size` bytes at `p`,
/// in order: 1 where a CR stands right before it (`before` being the byte in
/// front of `p`), else 0. Returns the end of what was written. Wide
/// compares where the build has them.
uint8_t* line_feed_flags(const uint8_t* p, size_t size, uint8_t before, uint8_t* flags);

}  // namespace tolvane
