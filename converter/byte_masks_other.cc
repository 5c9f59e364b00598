// Processors without wide compares in this build: the portable loop alone.
#include "byte_masks.h"

#include <cstring>

namespace tolvane {

// Gives the same masks as the portable loop, although byte_masks_available() denies this path
// here.
ByteMasks byte_masks_sse2(const uint8_t* p) { return byte_masks_portable(p); }

ByteMasks byte_masks_avx2(const uint8_t* p) { return byte_masks_portable(p); }

bool byte_masks_available(MaskPath path) { return path == MaskPath::portable; }

MaskPath widest_mask_path() { return MaskPath::portable; }

// Walks back from the end, so the first match is the last such byte: in "a 1," the comma and the
// digit are passed over, and the space gives 2.
size_t last_neutral_end(const uint8_t* p, size_t size) {
  for (size_t end = size; end > 0; --end) {
    uint8_t b = p[end - 1];
    if (b < 0x40 && b != ',' && b != '-' && b != '\n' && !(b >= '0' && b <= '9')) return end;
  }
  return 0;
}

uint8_t* line_feed_flags(const uint8_t* p, size_t size, uint8_t before, uint8_t* flags) {
  const uint8_t* end = p + size;
  // After a line feed in the last byte the remaining length is 0, and memchr finding nothing ends
  // the loop.
  for (const uint8_t* at = p; (at = static_cast<const uint8_t*>(
                                   std::memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr;
       ++at) {
    *flags++ = (at > p ? at[-1] : before) == '\r' ? 1 : 0;
  }
  return flags;
}

}  // namespace tolvane
