// The run of double-byte characters in AVX-512 blocks, where kanji have
// rules: each 64-byte block (32 characters) looked up in the index's table
// of short outputs by gathers, the output of each character (itself, or its
// replacement of up to three bytes with the spaces beside it) formed in its
// lane and the lanes packed one behind the other by a byte compress. A
// replacement that changes the length then takes no jump and no serial
// walk: only the characters the table cannot hold do. Its functions alone
// are compiled for AVX-512 (and what they are melted into), and run only
// where the processor says it has it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "rule_index.h"
#include "run_classes.h"
#include "run_scan_avx2.h"

#define TOLVANE_AVX512_RUNS \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

namespace tolvane {
namespace one_pass {

struct Avx512Runs {
  static_assert(RuleIndex::kShortMaxLength <= 3, "an entry's length in two bits, its output in three bytes");

  // The 16 entries of a gather's lanes whose top byte has `flag`, as bits.
  TOLVANE_AVX512_RUNS static uint32_t flagged(__m512i entries, uint32_t flag) {
    return _mm512_test_epi32_mask(entries, _mm512_set1_epi32(static_cast<int>(flag)));
  }

  // The bytes of the 16 entries that are output: those below each entry's
  // length (its top byte's low bits).
  TOLVANE_AVX512_RUNS static uint64_t output_bytes(__m512i entries) {
    // Each entry's top byte in all four of its bytes.
    const __m512i top =
        _mm512_broadcast_i32x4(_mm_setr_epi32(0x03030303, 0x07070707, 0x0B0B0B0B, 0x0F0F0F0F));
    const __m512i place = _mm512_set1_epi32(0x03020100);
    __m512i length = _mm512_and_si512(_mm512_shuffle_epi8(entries, top), _mm512_set1_epi8(3));
    return _mm512_cmplt_epu8_mask(place, length);
  }

  TOLVANE_AVX512_RUNS static uint64_t within(__m512i v, uint8_t lo, uint8_t hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(lo))),
                                  _mm512_set1_epi8(static_cast<char>(hi - lo)));
  }
  TOLVANE_AVX512_RUNS static uint64_t equal(__m512i v, uint8_t b) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(b)));
  }

  // The characters of the block that do not continue a run (is_run_pair()),
  // as bits, one a character: found from the bytes, not from the table, so
  // that the jump out at the run's end waits on no gather.
  TOLVANE_AVX512_RUNS static uint32_t bad_characters(__m512i block) {
    __m512i trail = _mm512_srli_epi16(block, 8);  // each character's trail byte in its lead byte's lane
    uint64_t plain_lead = within(block, 0x83, 0x9F) | within(block, 0xE0, 0xFC);
    uint64_t hiragana = equal(block, sjis::kFullWidthLatinLead) & within(trail, kHiraganaTrail, 0xFF);
    uint64_t marks = equal(trail, sjis::kVoicedMarkTrail) | equal(trail, sjis::kSemiVoicedMarkTrail) |
                     equal(trail, sjis::kFullWidthMinusTrail);
    uint64_t symbol = equal(block, sjis::kSymbolLead) & ~marks;
    uint64_t good = (plain_lead | hiragana | symbol) & within(trail, 0x40, 0xFF);
    return static_cast<uint32_t>(_pext_u64(~good, 0x5555555555555555u));
  }

  // pair_run() where the index has its table of short outputs, and the
  // AVX2 scanner's elsewhere. A block is taken with the character behind
  // it in the run, which decides whether a replacement ending in ASCII in
  // its last lane holds. A character the table cannot hold is applied on
  // its own from its inline action where that holds, and the next block
  // begins behind it; at any other the run stops, as the other scanners
  // stop.
  TOLVANE_AVX512_RUNS static size_t pair_run(const uint8_t* p, size_t max, uint8_t*& w,
                                             const RuleIndex& rules, bool ascii_space,
                                             bool* at_rule) {
    const uint32_t* table = rules.short_outputs(ascii_space);
    if (table == nullptr) return Avx2Scan::pair_run(p, max, w, rules, ascii_space, at_rule);
    // Each 16-bit lane as a code, lead byte high.
    const __m512i swap = _mm512_set_epi64(0x0E0F0C0D0A0B0809, 0x0607040502030001, 0x0E0F0C0D0A0B0809,
                                          0x0607040502030001, 0x0E0F0C0D0A0B0809, 0x0607040502030001,
                                          0x0E0F0C0D0A0B0809, 0x0607040502030001);
    const int* entries = reinterpret_cast<const int*>(table);
    size_t n = 0;
    uint8_t* o = w;
    while (n + 66 <= max) {
      __m512i block = _mm512_loadu_si512(reinterpret_cast<const void*>(p + n));
      __m512i codes = _mm512_shuffle_epi8(block, swap);
      __m512i low = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(codes));
      __m512i high = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(codes, 1));
      __m512i e0 = _mm512_i32gather_epi32(low, entries, 4);
      __m512i e1 = _mm512_i32gather_epi32(high, entries, 4);
      uint32_t bad = bad_characters(block);
      uint32_t behind = table[sjis::code_of(p[n + 64], p[n + 65])];
      uint32_t stop = flagged(e0, RuleIndex::kShortStop) | flagged(e1, RuleIndex::kShortStop) << 16;
      uint32_t ascii_last =
          flagged(e0, RuleIndex::kShortEndsInAscii) | flagged(e1, RuleIndex::kShortEndsInAscii) << 16;
      uint32_t goes_on = flagged(e0, RuleIndex::kShortGoesOn) >> 1 |
                         flagged(e1, RuleIndex::kShortGoesOn) << 15 |
                         ((behind & RuleIndex::kShortGoesOn) != 0 ? 0x80000000u : 0u);
      // The characters before the first that ends the run (all when none
      // does), and those among them that the table cannot take as they
      // stand.
      uint32_t taken = (bad & (0u - bad)) - 1;
      uint32_t slow = (stop | (ascii_last & ~goes_on)) & taken;
      uint64_t keep0 = output_bytes(e0);
      uint64_t keep1 = output_bytes(e1);
      if (slow != 0) {
        // The lanes before the first slow one, then that one on its own.
        unsigned i = static_cast<unsigned>(__builtin_ctz(slow));
        keep0 &= i >= 16 ? ~uint64_t{0} : (uint64_t{1} << (4 * i)) - 1;
        keep1 &= i <= 16 ? 0 : (uint64_t{1} << (4 * (i - 16))) - 1;
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep0, e0));
        o += __builtin_popcountll(keep0);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep1, e1));
        o += __builtin_popcountll(keep1);
        n += 2 * i;
        const uint8_t* c = p + n;
        const InlineAction& action = rules.inline_action(c[0], c[1], ascii_space);
        bool next_goes_on = ((goes_on >> i) & 1) != 0;
        if ((action.length == 0) | (action.ends_in_ascii & !next_goes_on)) {
          w = o;
          *at_rule = true;
          return n;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(&action)));
        o += action.length;
        n += 2;
        continue;
      }
      // Four bytes of an entry to each character.
      uint64_t taken_bytes = _pdep_u64(taken, 0x1111111111111111u) * 0x0F;
      keep0 &= taken_bytes;
      keep1 &= _pdep_u64(taken >> 16, 0x1111111111111111u) * 0x0F;
      _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep0, e0));
      o += __builtin_popcountll(keep0);
      _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep1, e1));
      o += __builtin_popcountll(keep1);
      if (bad != 0) {
        w = o;
        *at_rule = false;
        return n + 2 * static_cast<size_t>(__builtin_ctz(bad));
      }
      n += 64;
    }
    size_t m = Avx2Scan::translated_pair_run(p + n, max - n, o, rules, ascii_space, at_rule);
    w = o;
    return n + m;
  }
};

}  // namespace one_pass
}  // namespace tolvane
