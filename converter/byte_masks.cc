/*
 * Sorts 64 bytes into three bit masks by looking each one up in a 256-entry table built at compile
 * time.
 */
#include "byte_masks.h"

namespace tolvane {

namespace {

constexpr uint8_t kHigh = 1, kLead = 2, kLine = 4;

struct Classes {
  uint8_t of[256];
  constexpr Classes() : of() {
    for (int b = 0; b < 256; ++b) {
      uint8_t c = 0;
      if (b >= 0x80) c |= kHigh;
      if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) c |= kLead;
      if (b == '\n') c |= kLine;
      of[b] = c;
    }
  }
};

constexpr Classes kClasses;

}  // namespace

ByteMasks byte_masks_portable(const uint8_t* p) {
  ByteMasks m{0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    // Held in 64 bits so that shifting a flag by up to 63 loses nothing.
    uint64_t c = kClasses.of[p[i]];
    m.high |= (c & 1) << i;
    m.lead |= ((c >> 1) & 1) << i;
    m.line |= ((c >> 2) & 1) << i;
  }
  return m;
}

}  // namespace tolvane
