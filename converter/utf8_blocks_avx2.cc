// The block decoder with AVX2, run only where the processor says it has it
// (and the bit instructions that come with it).
#include <immintrin.h>

#include <cstring>

#include "utf8_blocks.h"

namespace tolvane {

namespace {

#define TOLVANE_AVX2 __attribute__((target("avx2,bmi")))

TOLVANE_AVX2 inline uint32_t mask_of(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }

TOLVANE_AVX2 inline __m128i bytes(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }

// Bit i set where byte i is a trail byte, 0x80-0xBF.
TOLVANE_AVX2 inline uint32_t trail_mask(__m128i v) {
  return mask_of(_mm_cmpeq_epi8(_mm_and_si128(v, bytes(0xC0)), bytes(0x80)));
}

struct Output {
  uint8_t* at;
  uint32_t missing;
};

// The character that begins at the lowest bit of *starts.
TOLVANE_AVX2 inline void put(uint32_t* starts, const uint16_t* points, const uint16_t* lengths,
                             const uint16_t* codes, Output* out) {
  unsigned i = _tzcnt_u32(*starts);
  *starts = _blsr_u32(*starts);
  uint32_t code = codes[points[i]];
  std::memcpy(out->at, &code, 2);
  out->missing |= code + 1;
  out->at += lengths[i];
}

TOLVANE_AVX2 bool decode_blocks(const uint8_t** pp, const uint8_t* end, const uint16_t* codes,
                                uint8_t** wp, uint8_t* w_end) {
  const uint8_t* p = *pp;
  uint8_t* w = *wp;
  // The trail bytes at the start of this block of a character that the last
  // block began: bit 0, or bits 0 and 1.
  uint32_t carried = 0;
  bool line_end = false;
  while (end - p >= kUtf8BlockReach && w_end - w >= 2 * kUtf8Block + 2) {
    // The block, and the same shifted by one and two bytes: byte i of those
    // is the second and third byte of a character that begins at i.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    // Leads E1-EC and EE-EF: E0 and ED bound their second byte further.
    __m128i lead_bytes = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, bytes(0xE0)), _mm_cmpeq_epi8(v, bytes(0xED))),
        _mm_cmpeq_epi8(_mm_and_si128(v, bytes(0xF0)), bytes(0xE0)));
    uint32_t high = mask_of(v);
    uint32_t lead = mask_of(lead_bytes);
    uint32_t trail = trail_mask(v);
    uint32_t whole = lead & trail_mask(v1) & trail_mask(v2);
    uint32_t trails_due = (whole << 1 | whole << 2) & 0xFFFF;
    uint32_t line_feed = mask_of(_mm_cmpeq_epi8(v, bytes('\n')));
    // What ends the block early: a trail byte no lead wants, any other byte
    // of 0x80 and above that leads no whole character here, and the byte
    // behind a line feed.
    uint32_t stop = (trail ^ (trails_due | carried)) | (high & ~(whole | trail)) | line_feed << 1 | 0x10000;
    uint32_t taken = (stop & (0u - stop)) - 1;
    uint32_t starts = ((~high & 0xFFFF) | whole) & taken;

    // The code point each byte would begin, in 16-bit lanes, and the length
    // of its code: one byte for ASCII and half-width katakana, else two.
    __m256i b0 = _mm256_cvtepu8_epi16(v);
    __m256i low6 = _mm256_set1_epi16(0x3F);
    __m256i three = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(b0, 12),
                        _mm256_slli_epi16(_mm256_and_si256(_mm256_cvtepu8_epi16(v1), low6), 6)),
        _mm256_and_si256(_mm256_cvtepu8_epi16(v2), low6));
    __m256i ascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
    __m256i code_point = _mm256_blendv_epi8(three, b0, ascii);
    __m256i from_half = _mm256_sub_epi16(code_point, _mm256_set1_epi16(static_cast<short>(0xFF61)));
    __m256i half = _mm256_cmpeq_epi16(_mm256_min_epu16(from_half, _mm256_set1_epi16(0x3E)), from_half);
    __m256i length = _mm256_add_epi16(_mm256_set1_epi16(2), _mm256_or_si256(ascii, half));
    // Index 32 (the bit scan of nothing) writes nothing for a block of fewer
    // than five characters.
    alignas(32) uint16_t points[33];
    alignas(32) uint16_t lengths[33];
    _mm256_store_si256(reinterpret_cast<__m256i*>(points), code_point);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), length);
    points[32] = 0;
    lengths[32] = 0;

    // Two bytes written for every character, and the output moved by its
    // length, told by the code point alone; a code that is not there shows
    // in bit 16 of `missing`. Five characters at least fill a block of
    // three-byte ones: those go without a loop.
    Output out{w, 0};
    for (int k = 0; k < 5; ++k) put(&starts, points, lengths, codes, &out);
    while (starts != 0) put(&starts, points, lengths, codes, &out);
    uint8_t* o = out.at;
    uint32_t missing = out.missing;
    if ((missing & 0x10000) != 0) break;
    w = o;
    if (taken != 0xFFFF || (line_feed & 0x8000) != 0) {
      line_end = (line_feed & taken) != 0;
      p += _tzcnt_u32(~taken);
      carried = 0;
      break;
    }
    p += kUtf8Block;
    carried = (whole << 1 | whole << 2) >> 16;
  }
  // Past the trail bytes of a character the last block took.
  *pp = p + (carried == 0 ? 0 : carried == 1 ? 1 : 2);
  *wp = w;
  return line_end;
}

}  // namespace

Utf8BlockDecoder utf8_block_decoder(WidePath path) {
  return path == WidePath::avx2 && wide_path_available(WidePath::avx2) ? decode_blocks : nullptr;
}

}  // namespace tolvane
