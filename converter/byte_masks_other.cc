// Processors without a wide path in this build: the portable loop.
#include "byte_masks.h"

namespace tolvane {

ByteMasks byte_masks_wide(const uint8_t* p) { return byte_masks_portable(p); }

bool byte_masks_wide_available() { return false; }

}  // namespace tolvane
