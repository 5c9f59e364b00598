// Processors without wide compares in this build: the portable loop alone.
#include "byte_masks.h"

namespace tolvane {

ByteMasks byte_masks_sse2(const uint8_t* p) { return byte_masks_portable(p); }

ByteMasks byte_masks_avx2(const uint8_t* p) { return byte_masks_portable(p); }

bool byte_masks_available(MaskPath path) { return path == MaskPath::portable; }

MaskPath widest_mask_path() { return MaskPath::portable; }

}  // namespace tolvane
