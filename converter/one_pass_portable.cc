// The one pass with plain byte loops: the path for every processor.
#include "one_pass.h"
#include "run_scan_portable.h"

namespace tolvane {

namespace {
struct Scan : one_pass::PortableScan {};
}  // namespace

const uint8_t* convert_pieces_portable(const uint8_t* p, const uint8_t* end,
                                       const PassContext& context, uint8_t** w, uint8_t* w_limit) {
  return one_pass::convert_pieces<Scan>(p, end, context, w, w_limit);
}

}  // namespace tolvane
