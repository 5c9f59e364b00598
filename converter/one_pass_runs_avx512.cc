// The one pass with the AVX-512 block step for mixed text and the AVX-512
// run loop for double-byte characters where kanji have rules, run only where
// the processor says it has both.
#include "block_step_avx512.h"
#include "one_pass.h"
#include "run_scan_avx512.h"

namespace tolvane {

namespace {
struct Scan : one_pass::Avx512BlockScan {
  TOLVANE_AVX512_RUNS static size_t pair_run(const uint8_t* p, size_t max, uint8_t*& w,
                                             const RuleIndex& rules, bool ascii_space, bool* at_rule) {
    return one_pass::Avx512Runs::pair_run(p, max, w, rules, ascii_space, at_rule);
  }
};
}  // namespace

const uint8_t* convert_pieces_blocks(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                     uint8_t*);

namespace {
TOLVANE_AVX512 __attribute__((flatten)) const uint8_t* convert_pieces_with_run_blocks(
    const uint8_t* p, const uint8_t* end, const PassContext& context, uint8_t** w, uint8_t* w_limit) {
  return one_pass::convert_pieces<Scan>(p, end, context, w, w_limit);
}
}  // namespace

// Without the index's table the run loop would only hand each run to the
// AVX2 one; the pass built without it is a few percent faster then, its
// loops laid out for the one run loop they have.
const uint8_t* convert_pieces_run_blocks(const uint8_t* p, const uint8_t* end,
                                         const PassContext& context, uint8_t** w, uint8_t* w_limit) {
  if (context.rules->short_outputs(false) == nullptr) {
    return convert_pieces_blocks(p, end, context, w, w_limit);
  }
  return convert_pieces_with_run_blocks(p, end, context, w, w_limit);
}

}  // namespace tolvane
