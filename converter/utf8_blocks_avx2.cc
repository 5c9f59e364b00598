// The block decoder with AVX2, run only where the processor says it has it
// (and the bit instructions that come with it).
#include <immintrin.h>

#include <cstring>

#include "utf8_block.h"
#include "utf8_blocks.h"
#include "utf8_blocks_loop.h"

namespace tolvane {

namespace {

#define TOLVANE_AVX2 __attribute__((target("avx2,bmi")))

TOLVANE_AVX2 inline __m256i load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TOLVANE_AVX2 inline __m256i bytes(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }

TOLVANE_AVX2 inline uint64_t mask_of(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// Byte i is a trail byte, 0x80-0xBF.
TOLVANE_AVX2 inline __m256i trails(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_and_si256(v, bytes(0xC0)), bytes(0x80));
}

// Byte i leads a three-byte character with no bound on its second byte but
// the usual one: E1-EC and EE-EF (E0 and ED bound it further).
TOLVANE_AVX2 inline __m256i leads(__m256i v) {
  __m256i e0 = bytes(0xE0);
  return _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, e0), _mm256_cmpeq_epi8(v, bytes(0xED))),
                             _mm256_cmpeq_epi8(_mm256_and_si256(v, bytes(0xF0)), e0));
}

// The code point each of 16 bytes would begin, as ASCII or as the first of
// three bytes, and the length of its code: one byte for ASCII and for the
// half-width katakana, two for the rest.
TOLVANE_AVX2 inline void points_of(const uint8_t* p, uint16_t* points, uint16_t* lengths) {
  __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
  __m256i b2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
  __m256i low6 = _mm256_set1_epi16(0x3F);
  __m256i three = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(_mm256_and_si256(b1, low6), 6)),
      _mm256_and_si256(b2, low6));
  __m256i ascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
  __m256i point = _mm256_blendv_epi8(three, b0, ascii);
  __m256i from_half = _mm256_sub_epi16(point, _mm256_set1_epi16(static_cast<short>(0xFF61)));
  __m256i half = _mm256_cmpeq_epi16(_mm256_min_epu16(from_half, _mm256_set1_epi16(0x3E)), from_half);
  __m256i length = _mm256_add_epi16(_mm256_set1_epi16(2), _mm256_or_si256(ascii, half));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(points), point);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lengths), length);
}

// One block of kUtf8Block bytes at p (kUtf8BlockReach readable), its first
// bytes `carried` trail bytes of a character the last block took, decoded
// into w (room for 2 * kUtf8Block + 2 bytes).
TOLVANE_AVX2 Utf8Step step(const uint8_t* p, uint64_t carried, const uint16_t* codes, uint8_t** w) {
  __m256i lo = load(p);
  __m256i hi = load(p + 32);
  uint64_t high = mask_of(lo, hi);
  uint64_t lead = mask_of(leads(lo), leads(hi));
  uint64_t trail = mask_of(trails(lo), trails(hi));
  uint64_t whole = lead & mask_of(trails(load(p + 1)), trails(load(p + 33))) &
                   mask_of(trails(load(p + 2)), trails(load(p + 34)));
  uint64_t line_feed = mask_of(_mm256_cmpeq_epi8(lo, bytes('\n')), _mm256_cmpeq_epi8(hi, bytes('\n')));
  // What ends the block early: a trail byte no lead wants, any other byte
  // of 0x80 and above that leads no whole character here, and the byte
  // behind a line feed.
  uint64_t stop = (trail ^ (whole << 1 | whole << 2 | carried)) | (high & ~(whole | trail)) | line_feed << 1;
  uint64_t taken = stop != 0 ? _blsi_u64(stop) - 1 : ~uint64_t{0};
  uint64_t starts = (~high | whole) & taken;

  alignas(32) uint16_t points[kUtf8Block];
  alignas(32) uint16_t lengths[kUtf8Block];
  for (int q = 0; q < kUtf8Block; q += 16) points_of(p + q, points + q, lengths + q);

  // Two bytes written for every character and the output moved by its
  // length, told by the code point alone, so that no character waits for
  // the lookup of the one before; a code that is not there shows in bit 16
  // of `missing`.
  uint8_t* o = *w;
  uint32_t missing = 0;
  while (starts != 0) {
    unsigned i = static_cast<unsigned>(_tzcnt_u64(starts));
    starts = _blsr_u64(starts);
    uint32_t code = codes[points[i]];
    std::memcpy(o, &code, 2);
    missing |= code + 1;
    o += lengths[i];
  }
  Utf8Step s = step_result(stop, line_feed, taken, whole, (missing & 0x10000) != 0);
  if (!s.missing) *w = o;
  return s;
}

TOLVANE_AVX2 bool decode_blocks(const uint8_t** p, const uint8_t* end, const uint16_t* codes,
                                uint8_t** w, uint8_t* w_end) {
  return decode_utf8_blocks<step, padded_tail_step<step>>(p, end, codes, w, w_end);
}

}  // namespace

namespace {
bool avx512_blocks = true;
}  // namespace

Utf8BlockDecoder utf8_block_decoder(WidePath path) {
  static const bool has_bmi = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi") != 0;
  }();
  if (path != WidePath::avx2 || !wide_path_available(WidePath::avx2) || !has_bmi) return nullptr;
  return avx512_blocks && utf8_avx512_available() ? decode_utf8_blocks_avx512 : decode_blocks;
}

void force_utf8_avx512_blocks(bool on) { avx512_blocks = on; }

}  // namespace tolvane
