// The one pass with AVX2 compares, run only where the processor says it has
// them. The pass is melted into one function compiled for AVX2 (flatten), so
// that the scanner's compares stand inside its loops.
#include "one_pass.h"
#include "run_scan_avx2.h"

namespace tolvane {

namespace {
struct Scan : one_pass::Avx2Scan {};
}  // namespace

__attribute__((target("avx2"), flatten)) const uint8_t* convert_pieces_avx2(
    const uint8_t* p, const uint8_t* end, const PassContext& context, uint8_t** w, uint8_t* w_limit) {
  return one_pass::convert_pieces<Scan>(p, end, context, w, w_limit);
}

}  // namespace tolvane
