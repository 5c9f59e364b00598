// SSE2, which every x86-64 processor has: sixteen bytes a compare.
#include <emmintrin.h>

#include "byte_masks.h"

namespace tolvane {

namespace {

struct Masks16 {
  uint32_t high, lead, line;
};

Masks16 masks16(const uint8_t* p) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // As signed bytes the lead ranges are -127..-97 and -32..-4.
  __m128i first = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(-128)),
                                _mm_cmplt_epi8(x, _mm_set1_epi8(-96)));
  __m128i second = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(-33)),
                                 _mm_cmplt_epi8(x, _mm_set1_epi8(-3)));
  __m128i line = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')),
                              _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
  return {static_cast<uint32_t>(_mm_movemask_epi8(x)),
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(first, second))),
          static_cast<uint32_t>(_mm_movemask_epi8(line))};
}

}  // namespace

ByteMasks byte_masks_wide(const uint8_t* p) {
  ByteMasks m{0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    Masks16 q = masks16(p + 16 * i);
    m.high |= static_cast<uint64_t>(q.high) << (16 * i);
    m.lead |= static_cast<uint64_t>(q.lead) << (16 * i);
    m.line |= static_cast<uint64_t>(q.line) << (16 * i);
  }
  return m;
}

bool byte_masks_wide_available() { return true; }

}  // namespace tolvane
