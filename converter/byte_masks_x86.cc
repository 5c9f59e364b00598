// x86-64: SSE2, which every such processor has, sixteen bytes a compare;
// AVX2, thirty-two, where the processor says so (asked once).
#include <immintrin.h>

#include "byte_masks.h"
#include "wide_compare.h"

namespace tolvane {

namespace {

// A byte range [lo, hi] in one signed compare: moved so that lo lands on
// the smallest signed byte, everything else wraps above the range.
constexpr char shift_for(int lo) { return static_cast<char>(0x80 - lo); }
constexpr char limit_for(int lo, int hi) { return static_cast<char>(-128 + (hi - lo) + 1); }

struct Masks16 {
  uint32_t high, lead, line;
};

Masks16 masks16(const uint8_t* p) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i first = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(shift_for(0x81))),
                                 _mm_set1_epi8(limit_for(0x81, 0x9F)));
  __m128i second = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(shift_for(0xE0))),
                                  _mm_set1_epi8(limit_for(0xE0, 0xFC)));
  __m128i line = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
  return {static_cast<uint32_t>(_mm_movemask_epi8(x)),
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(first, second))),
          static_cast<uint32_t>(_mm_movemask_epi8(line))};
}

__attribute__((target("avx2"))) ByteMasks masks_avx2(const uint8_t* p) {
  ByteMasks m{0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    __m256i first = _mm256_cmpgt_epi8(_mm256_set1_epi8(limit_for(0x81, 0x9F)),
                                      _mm256_add_epi8(x, _mm256_set1_epi8(shift_for(0x81))));
    __m256i second = _mm256_cmpgt_epi8(_mm256_set1_epi8(limit_for(0xE0, 0xFC)),
                                       _mm256_add_epi8(x, _mm256_set1_epi8(shift_for(0xE0))));
    __m256i line = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n'));
    int shift = 32 * i;
    m.high |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(x))) << shift;
    m.lead |= static_cast<uint64_t>(static_cast<uint32_t>(
                  _mm256_movemask_epi8(_mm256_or_si256(first, second))))
              << shift;
    m.line |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(line))) << shift;
  }
  return m;
}

// The processor is asked once, where the one pass asks it.
bool has_avx2() { return wide_path_available(WidePath::avx2); }

}  // namespace

ByteMasks byte_masks_sse2(const uint8_t* p) {
  ByteMasks m{0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    Masks16 q = masks16(p + 16 * i);
    m.high |= static_cast<uint64_t>(q.high) << (16 * i);
    m.lead |= static_cast<uint64_t>(q.lead) << (16 * i);
    m.line |= static_cast<uint64_t>(q.line) << (16 * i);
  }
  return m;
}

ByteMasks byte_masks_avx2(const uint8_t* p) { return masks_avx2(p); }

bool byte_masks_available(MaskPath path) { return path != MaskPath::avx2 || has_avx2(); }

MaskPath widest_mask_path() { return has_avx2() ? MaskPath::avx2 : MaskPath::sse2; }

// Sixteen bytes at a time from the end: the wanted bytes as a mask, whose
// highest bit is the last of them.
size_t last_neutral_end(const uint8_t* p, size_t size) {
  const __m128i below = _mm_set1_epi8(0x3F);
  const __m128i nine = _mm_set1_epi8(9);
  size_t end = size;
  for (; end >= 16; end -= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + end - 16));
    __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(x, below), below);
    __m128i digit = _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(x, _mm_set1_epi8('0')), nine), nine);
    __m128i kept = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(',')), _mm_cmpeq_epi8(x, _mm_set1_epi8('-'))),
                                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), digit));
    auto wanted = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(kept, low)));
    if (wanted != 0) return end - 16 + static_cast<size_t>(32 - __builtin_clz(wanted));
  }
  for (; end > 0; --end) {
    uint8_t b = p[end - 1];
    if (b < 0x40 && b != ',' && b != '-' && b != '\n' && !(b >= '0' && b <= '9')) return end;
  }
  return 0;
}

// A block's line feeds and CRs as two masks, then one flag a line feed from
// them: no call and no search per line.
uint8_t* line_feed_flags(const uint8_t* p, size_t size, uint8_t before, uint8_t* flags) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  uint64_t cr_before = before == '\r' ? 1 : 0;
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    uint64_t lines = 0, crs = 0;
    for (int q = 0; q < 4; ++q) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * q));
      lines |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf))))
               << (16 * q);
      crs |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, cr))))
             << (16 * q);
    }
    uint64_t after_cr = crs << 1 | cr_before;
    cr_before = crs >> 63;
    for (; lines != 0; lines &= lines - 1) *flags++ = (after_cr & lines & (0 - lines)) != 0 ? 1 : 0;
  }
  return line_feed_flags_from(p, i, size, before, flags);
}

}  // namespace tolvane
