// The block decoder with AVX-512, run only where the processor says it has
// it: a block's characters are compressed into a row by where they start,
// their code points formed and looked up 16 at a time, and the bytes of
// their codes packed by one compress, with no loop over the characters.
#include <immintrin.h>

#include "utf8_block.h"
#include "utf8_blocks.h"
#include "utf8_blocks_loop.h"

namespace tolvane {

namespace {

#define TOLVANE_AVX512 \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

TOLVANE_AVX512 inline __m512i bytes(uint8_t b) { return _mm512_set1_epi8(static_cast<char>(b)); }

TOLVANE_AVX512 inline uint64_t trails(__m512i v) {
  return _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, bytes(0xC0)), bytes(0x80));
}

// The code points of 32 characters in a row, from their first, second and
// third bytes: ASCII as it is, the rest as three-byte characters.
TOLVANE_AVX512 inline __m512i points_of(__m256i first, __m256i second, __m256i third) {
  __m512i b0 = _mm512_cvtepu8_epi16(first);
  __m512i low6 = _mm512_set1_epi16(0x3F);
  __m512i three = _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi16(b0, 12),
                      _mm512_slli_epi16(_mm512_and_si512(_mm512_cvtepu8_epi16(second), low6), 6)),
      _mm512_and_si512(_mm512_cvtepu8_epi16(third), low6));
  __mmask32 ascii = _mm512_cmplt_epu16_mask(b0, _mm512_set1_epi16(0x80));
  return _mm512_mask_blend_epi16(ascii, three, b0);
}

// The codes of the `count` (1 to 16) characters whose code points are in
// `points`, written at *o, one or two bytes each; a code that is not there
// leaves its mark in *missing. The table is read four bytes at a time, one
// entry beyond the character's.
TOLVANE_AVX512 inline void put_codes(__m256i points, unsigned count, const uint16_t* codes,
                                     uint8_t** o, __mmask16* missing) {
  auto lanes = static_cast<__mmask16>((1u << count) - 1);
  __m512i index = _mm512_cvtepu16_epi32(points);
  // ASCII is its own code: only the others are looked up.
  __mmask16 looked_up = _mm512_mask_cmpge_epu32_mask(lanes, index, _mm512_set1_epi32(0x80));
  __m512i got = _mm512_mask_i32gather_epi32(index, looked_up, index, codes, 2);
  __m256i code = _mm512_cvtepi32_epi16(got);
  *missing |= _mm256_mask_cmpeq_epi16_mask(lanes, code, _mm256_set1_epi16(-1));
  // The first byte of every code, the second where there is one (a trail
  // byte is never 0; a single byte's code has 0 above it).
  uint32_t firsts = _pdep_u32(lanes, 0x55555555u);
  uint32_t seconds = _pdep_u32(lanes, 0xAAAAAAAAu) & _mm256_test_epi8_mask(code, code);
  __mmask32 keep = firsts | seconds;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(*o), _mm256_maskz_compress_epi8(keep, code));
  *o += _mm_popcnt_u32(keep);
}

// A block given as its bytes from each of its first three places on.
TOLVANE_AVX512 inline Utf8Step step_of(__m512i v0, __m512i v1, __m512i v2, uint64_t carried,
                                       const uint16_t* codes, uint8_t** w) {
  uint64_t high = _mm512_movepi8_mask(v0);
  // E1-EC and EE-EF: a three-byte lead with no bound on the second byte
  // but the usual one.
  uint64_t lead = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v0, bytes(0xF0)), bytes(0xE0)) &
                  ~_mm512_cmpeq_epi8_mask(v0, bytes(0xE0)) & ~_mm512_cmpeq_epi8_mask(v0, bytes(0xED));
  uint64_t trail = trails(v0);
  uint64_t whole = lead & trails(v1) & trails(v2);
  uint64_t line_feed = _mm512_cmpeq_epi8_mask(v0, bytes('\n'));
  // What ends the block early: a trail byte no lead wants, any other byte
  // of 0x80 and above that leads no whole character here, and the byte
  // behind a line feed.
  uint64_t stop = (trail ^ (whole << 1 | whole << 2 | carried)) | (high & ~(whole | trail)) | line_feed << 1;
  uint64_t taken = stop != 0 ? _blsi_u64(stop) - 1 : ~uint64_t{0};
  uint64_t starts = (~high | whole) & taken;

  uint8_t* o = *w;
  __mmask16 missing = 0;
  if (high == 0 && taken == ~uint64_t{0}) {
    // ASCII without a line feed: as it is.
    _mm512_storeu_si512(o, v0);
    o += kUtf8Block;
  } else {
    auto count = static_cast<unsigned>(_mm_popcnt_u64(starts));
    __m512i first = _mm512_maskz_compress_epi8(starts, v0);
    __m512i second = _mm512_maskz_compress_epi8(starts, v1);
    __m512i third = _mm512_maskz_compress_epi8(starts, v2);
    __m512i points = points_of(_mm512_castsi512_si256(first), _mm512_castsi512_si256(second),
                               _mm512_castsi512_si256(third));
    if (count > 0) put_codes(_mm512_castsi512_si256(points), count < 16 ? count : 16, codes, &o, &missing);
    if (count > 16) {
      put_codes(_mm512_extracti64x4_epi64(points, 1), count < 32 ? count - 16 : 16, codes, &o, &missing);
    }
    if (count > 32) {
      points = points_of(_mm512_extracti64x4_epi64(first, 1), _mm512_extracti64x4_epi64(second, 1),
                         _mm512_extracti64x4_epi64(third, 1));
      put_codes(_mm512_castsi512_si256(points), count < 48 ? count - 32 : 16, codes, &o, &missing);
      if (count > 48) put_codes(_mm512_extracti64x4_epi64(points, 1), count - 48, codes, &o, &missing);
    }
  }
  Utf8Step s = step_result(stop, line_feed, taken, whole, missing != 0);
  if (!s.missing) *w = o;
  return s;
}

TOLVANE_AVX512 Utf8Step step(const uint8_t* p, uint64_t carried, const uint16_t* codes, uint8_t** w) {
  return step_of(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 1), _mm512_loadu_si512(p + 2), carried,
                 codes, w);
}

// The last bytes read with masks, which read nothing beyond them, and 0xFF
// in the places behind.
TOLVANE_AVX512 Utf8Step tail_step(const uint8_t* p, size_t size, const uint16_t* codes, uint8_t** w) {
  __m512i none = bytes(0xFF);
  auto first = [&](size_t from) -> __mmask64 {
    return size <= from ? 0 : size - from >= 64 ? ~uint64_t{0} : (uint64_t{1} << (size - from)) - 1;
  };
  return step_of(_mm512_mask_loadu_epi8(none, first(0), p), _mm512_mask_loadu_epi8(none, first(1), p + 1),
                 _mm512_mask_loadu_epi8(none, first(2), p + 2), 0, codes, w);
}

}  // namespace

TOLVANE_AVX512 bool decode_utf8_blocks_avx512(const uint8_t** p, const uint8_t* end,
                                              const uint16_t* codes, uint8_t** w, uint8_t* w_end) {
  return decode_utf8_blocks<step, tail_step>(p, end, codes, w, w_end);
}

}  // namespace tolvane
