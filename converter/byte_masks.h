// Which bytes of a block of 64 are what, one bit a byte (bit i for byte i):
// the masks that let the UTF-8 output find where characters begin without
// walking them one by one.
#pragma once

#include <cstdint>

namespace tolvane {

struct ByteMasks {
  uint64_t high;  // 0x80 and above
  uint64_t lead;  // a lead byte of a double-byte code: 0x81-0x9F, 0xE0-0xFC
  uint64_t line;  // CR or LF
};

/// The masks of the 64 bytes at `p`, byte by byte, for any processor.
ByteMasks byte_masks_portable(const uint8_t* p);

/// The same masks with the widest compares this build has (SSE2 on x86-64,
/// which every such processor runs); the portable loop elsewhere.
ByteMasks byte_masks_wide(const uint8_t* p);

/// True when byte_masks_wide() is more than the portable loop in this build.
bool byte_masks_wide_available();

}  // namespace tolvane
