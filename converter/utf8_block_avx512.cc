// Shift-JIS written as UTF-8 a block at a time with AVX-512, run only where
// the processor says it has it: the forms of a block's characters are
// gathered 16 at a time and their bytes packed by one compress, so that no
// character waits for the length of the one before.
#include <immintrin.h>

#include <cstring>

#include "utf8_block.h"

namespace tolvane {

#define TOLVANE_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

bool utf8_avx512_available() {
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  }();
  return answer;
}

namespace {

// For the 16 places of a quarter q, the byte there and the byte behind it,
// as the key of Utf8Forms: byte 4j + 1 of the index takes byte 16q + j of
// the block, byte 4j the same of the block one byte on (the second source).
struct KeyIndexes {
  uint8_t of[4][64];
  constexpr KeyIndexes() : of() {
    for (int q = 0; q < 4; ++q) {
      for (int j = 0; j < 16; ++j) {
        of[q][4 * j] = static_cast<uint8_t>(64 + 16 * q + j);
        of[q][4 * j + 1] = static_cast<uint8_t>(16 * q + j);
      }
    }
  }
};

constexpr KeyIndexes kKeyIndexes;

}  // namespace

TOLVANE_AVX512 ByteMasks byte_masks_avx512(const uint8_t* p) {
  __m512i x = _mm512_loadu_si512(p);
  // The lead bytes 0x81-0x9F and 0xE0-0xFC, each range by one unsigned
  // compare of the bytes moved to its start.
  uint64_t first = _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8(static_cast<char>(0x81))),
                                          _mm512_set1_epi8(0x9F - 0x81));
  uint64_t second = _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8(static_cast<char>(0xE0))),
                                           _mm512_set1_epi8(0xFC - 0xE0));
  return {_mm512_movepi8_mask(x), first | second, _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'))};
}

TOLVANE_AVX512 size_t encode_utf8_block_avx512(const Utf8Forms& forms, const uint8_t* in,
                                               const ByteMasks& masks, uint8_t** out, bool* ok) {
  if (copy_ascii_block(in, masks, out, ok)) return 64;
  uint8_t* w = *out;
  uint64_t leads = leading_bytes(masks.lead);
  uint64_t starts = ~(leads << 1);
  const __m512i here = _mm512_loadu_si512(in);
  const __m512i next = _mm512_loadu_si512(in + 1);
  const __m512i ones = _mm512_set1_epi32(-1);
  const __m512i special = _mm512_set1_epi32(static_cast<int>(uint32_t{Utf8Forms::kSpecial} << 24));
  const auto* table = reinterpret_cast<const int*>(forms.form);
  __mmask16 specials = 0;
  for (int q = 0; q < 4; ++q) {
    __m512i index = _mm512_loadu_si512(kKeyIndexes.of[q]);
    __m512i keys = _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, here, index, next);
    auto at = static_cast<__mmask16>(starts >> (16 * q));
    // ASCII but the line end's bytes is its own form, one byte long: only
    // the rest is looked up, which takes a gather less time.
    __m512i first = _mm512_srli_epi32(keys, 8);
    __mmask16 ascii = _mm512_mask_cmplt_epu32_mask(at, first, _mm512_set1_epi32(0x80)) &
                      _mm512_cmpneq_epi32_mask(first, _mm512_set1_epi32('\n')) &
                      _mm512_cmpneq_epi32_mask(first, _mm512_set1_epi32('\r'));
    __m512i own = _mm512_maskz_or_epi32(ascii, first, _mm512_set1_epi32(1 << 30));
    __m512i f = _mm512_mask_i32gather_epi32(own, at & ~ascii, keys, table, 4);
    specials |= _mm512_test_epi32_mask(f, special);
    // Each form's length, in its top two bits, as that many bytes of 0xFF.
    __m512i bits = _mm512_and_si512(_mm512_srli_epi32(f, 27), _mm512_set1_epi32(0x18));
    __mmask64 keep = _mm512_movepi8_mask(_mm512_andnot_si512(_mm512_sllv_epi32(ones, bits), ones));
    _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(keep, f));
    w += _mm_popcnt_u64(keep);
  }
  *ok = specials == 0;
  if (*ok) *out = w;
  return 64 + static_cast<size_t>(leads >> 63);
}

TOLVANE_AVX512 uint8_t* line_feed_flags_avx512(const uint8_t* p, size_t size, uint8_t before,
                                               uint8_t* flags) {
  uint64_t cr_before = before == '\r' ? 1 : 0;
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i one = _mm512_set1_epi8(1);
  size_t i = 0;
  // Whole blocks, each writing 64 bytes where its flags begin.
  for (; i + 64 <= size; i += 64) {
    __m512i x = _mm512_loadu_si512(p + i);
    uint64_t lines = _mm512_cmpeq_epi8_mask(x, lf);
    uint64_t crs = _mm512_cmpeq_epi8_mask(x, cr);
    uint64_t after_cr = crs << 1 | cr_before;
    cr_before = crs >> 63;
    _mm512_storeu_si512(flags, _mm512_maskz_compress_epi8(lines, _mm512_maskz_mov_epi8(after_cr, one)));
    flags += _mm_popcnt_u64(lines);
  }
  return line_feed_flags_from(p, i, size, before, flags);
}

}  // namespace tolvane
