// The paths of a build for any other processor: the plain loops alone.
#include "wide_compare.h"

namespace tolvane {

const uint8_t* convert_pieces_portable(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                       uint8_t*);

bool wide_path_available(WidePath path) { return path == WidePath::portable; }

WidePath chosen_wide_path() { return WidePath::portable; }

void force_wide_path(WidePath) {}

void force_block_step(bool) {}

void force_run_blocks(bool) {}

PassFunction pass_for(WidePath path) {
  return path == WidePath::portable ? convert_pieces_portable : nullptr;
}

}  // namespace tolvane
