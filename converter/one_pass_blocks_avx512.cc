// The one pass with AVX2 run loops and the AVX-512 block step for mixed
// text, run only where the processor says it has both.
#include "block_step_avx512.h"
#include "one_pass.h"

namespace tolvane {

namespace {
struct Scan : one_pass::Avx512BlockScanOf<true> {};
struct ScanWithoutWords : one_pass::Avx512BlockScanOf<false> {};

TOLVANE_AVX512 __attribute__((flatten)) const uint8_t* convert_pieces_with_words(
    const uint8_t* p, const uint8_t* end, const PassContext& context, uint8_t** w, uint8_t* w_limit) {
  return one_pass::convert_pieces<Scan>(p, end, context, w, w_limit);
}

TOLVANE_AVX512 __attribute__((flatten)) const uint8_t* convert_pieces_without_words(
    const uint8_t* p, const uint8_t* end, const PassContext& context, uint8_t** w, uint8_t* w_limit) {
  return one_pass::convert_pieces<ScanWithoutWords>(p, end, context, w, w_limit);
}
}  // namespace

// Where no rule is a word, the pass is built without what applies words:
// one pass of its own, so that neither carries the other's code.
const uint8_t* convert_pieces_blocks(const uint8_t* p, const uint8_t* end, const PassContext& context,
                                     uint8_t** w, uint8_t* w_limit) {
  return context.rules->any_block_words() ? convert_pieces_with_words(p, end, context, w, w_limit)
                                          : convert_pieces_without_words(p, end, context, w, w_limit);
}

}  // namespace tolvane
