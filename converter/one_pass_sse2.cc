// The one pass with SSE2 compares, which every x86-64 processor has.
#include "one_pass.h"
#include "run_scan_sse2.h"

namespace tolvane {

namespace {
struct Scan : one_pass::Sse2Scan {};
}  // namespace

const uint8_t* convert_pieces_sse2(const uint8_t* p, const uint8_t* end, const PassContext& context,
                                   uint8_t** w, uint8_t* w_limit) {
  return one_pass::convert_pieces<Scan>(p, end, context, w, w_limit);
}

}  // namespace tolvane
