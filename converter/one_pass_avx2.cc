// The one pass with AVX2 compares. This file alone is compiled for AVX2; it
// runs only where the processor says it has it.
#include "one_pass.h"
#include "run_scan_avx2.h"

namespace tolvane {

namespace {
struct Scan : one_pass::Avx2Scan {};
}  // namespace

const uint8_t* convert_pieces_avx2(const uint8_t* p, const uint8_t* end, const PassContext& context,
                                   uint8_t** w, uint8_t* w_limit) {
  return one_pass::convert_pieces<Scan>(p, end, context, w, w_limit);
}

}  // namespace tolvane
