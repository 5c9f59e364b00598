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
#include "read_ahead.h"
#include "run_classes.h"
#include "run_scan_avx2.h"

#define TOLVANE_AVX512_RUNS \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

namespace tolvane {
namespace one_pass {

// Every byte repeated over 64 lanes, and the few 32-bit constants of the
// block loop over 16, for its instructions to take from memory: built from
// immediates, the compiler builds most anew in every block for want of
// registers, each a broadcast on the port that the compares and the
// compress need too.
struct Splats64 : ByteSplats<64> {
  alignas(64) uint32_t word[4][16];
  // For each lead byte 0x80-0xFF, the highest trail byte below those that
  // make with it a character that continues a run (0xFF for none; the
  // sound marks and the minus of row 1 aside): one permute of a block's
  // lead bytes and one compare with its trail bytes tell the characters
  // that ranges of lead bytes and trail bytes tell with seven compares, on
  // the port that the gathers' compares and the compress need too.
  alignas(64) uint8_t least_trail[128];
  enum Word { kStop, kEndsInAscii, kGoesOn, kOutput };
  constexpr Splats64() : ByteSplats<64>(), word(), least_trail() {
    const uint32_t words[4] = {RuleIndex::kShortStop, RuleIndex::kShortEndsInAscii,
                               RuleIndex::kShortGoesOn, RuleIndex::kShortOutputBytes};
    for (int w = 0; w < 4; ++w) {
      for (int i = 0; i < 16; ++i) word[w][i] = words[w];
    }
    for (unsigned i = 0; i < 128; ++i) {
      auto lead = static_cast<uint8_t>(0x80 + i);
      least_trail[i] = !sjis::is_lead_byte(lead)               ? 0xFF
                       : lead == sjis::kFullWidthLatinLead ? kHiraganaTrail - 1
                                                           : 0x3F;
    }
  }
};
inline constexpr Splats64 kSplats64;

struct Avx512Runs {
  static_assert(RuleIndex::kShortMaxLength <= 3, "an entry's length in two bits, its output in three bytes");

  static const Splats64* splats() { return opaque(&kSplats64); }
  TOLVANE_AVX512_RUNS static __m512i splat(const Splats64* k, uint8_t b) {
    return _mm512_load_si512(reinterpret_cast<const void*>(k->of[b]));
  }
  TOLVANE_AVX512_RUNS static __m512i word(const Splats64* k, Splats64::Word w) {
    return _mm512_load_si512(reinterpret_cast<const void*>(k->word[w]));
  }

  // The 16 entries of a gather's lanes whose top byte has `flag`, as bits.
  TOLVANE_AVX512_RUNS static uint32_t flagged(__m512i entries, const Splats64* k, Splats64::Word flag) {
    return _mm512_test_epi32_mask(entries, word(k, flag));
  }

  // The bytes of the 16 entries that are output: those of the output's
  // bytes that are not zero (no output byte is, and the bytes behind an
  // output are).
  TOLVANE_AVX512_RUNS static uint64_t output_bytes(__m512i entries, const Splats64* k) {
    return _mm512_test_epi8_mask(entries, word(k, Splats64::kOutput));
  }

  // Writes at `o` the output bytes (`keep0`, `keep1`) of the characters
  // in `lanes` (a bit each) of a block's two halves of entries, packed,
  // and moves `o` past them. Each store writes 64 bytes.
  TOLVANE_AVX512_RUNS static void put_lanes(__m512i e0, __m512i e1, uint64_t keep0, uint64_t keep1,
                                            uint32_t lanes, uint8_t*& o) {
    // Four bytes of an entry to each character.
    keep0 &= _pdep_u64(lanes, 0x1111111111111111u) * 0x0F;
    keep1 &= _pdep_u64(lanes >> 16, 0x1111111111111111u) * 0x0F;
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep0, e0));
    o += __builtin_popcountll(keep0);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep1, e1));
    o += __builtin_popcountll(keep1);
  }

  TOLVANE_AVX512_RUNS static uint64_t equal(__m512i v, const Splats64* k, uint8_t b) {
    return _mm512_cmpeq_epi8_mask(v, splat(k, b));
  }

  // The characters of the block that do not continue a run (is_run_pair()),
  // as bits, one a character: found from the bytes, not from the table, so
  // that the jump out at the run's end waits on no gather.
  TOLVANE_AVX512_RUNS static uint32_t bad_characters(__m512i block, const Splats64* k) {
    __m512i trail = _mm512_srli_epi16(block, 8);  // each character's trail byte in its lead byte's lane
    __m512i least = _mm512_permutex2var_epi8(
        _mm512_load_si512(reinterpret_cast<const void*>(k->least_trail)), block,
        _mm512_load_si512(reinterpret_cast<const void*>(k->least_trail + 64)));
    uint64_t marks = equal(trail, k, sjis::kVoicedMarkTrail) | equal(trail, k, sjis::kSemiVoicedMarkTrail) |
                     equal(trail, k, sjis::kFullWidthMinusTrail);
    uint64_t good = _mm512_cmpgt_epu8_mask(trail, least) & _mm512_movepi8_mask(block) &
                    ~(equal(block, k, sjis::kSymbolLead) & marks);
    return static_cast<uint32_t>(_pext_u64(~good, 0x5555555555555555u));
  }

  // pair_run() where the index has its table of short outputs, and the
  // AVX2 scanner's elsewhere. A block is taken with the character behind
  // it in the run, which decides whether a replacement ending in ASCII in
  // its last lane holds. A character the table cannot hold is applied on
  // its own from its inline action where that holds, and the block goes
  // on behind it; at any other the run stops, as the other scanners stop.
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
    const Splats64* k = splats();
    size_t n = 0;
    uint8_t* o = w;
    while (n + 66 <= max) {
      read_ahead(p + n);
      __m512i block = _mm512_loadu_si512(reinterpret_cast<const void*>(p + n));
      __m512i codes = _mm512_shuffle_epi8(block, swap);
      __m512i low = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(codes));
      __m512i high = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(codes, 1));
      __m512i e0 = _mm512_i32gather_epi32(low, entries, 4);
      __m512i e1 = _mm512_i32gather_epi32(high, entries, 4);
      uint32_t bad = bad_characters(block, k);
      uint32_t behind = table[sjis::code_of(p[n + 64], p[n + 65])];
      uint32_t stop = flagged(e0, k, Splats64::kStop) | flagged(e1, k, Splats64::kStop) << 16;
      uint32_t ascii_last =
          flagged(e0, k, Splats64::kEndsInAscii) | flagged(e1, k, Splats64::kEndsInAscii) << 16;
      uint32_t goes_on = flagged(e0, k, Splats64::kGoesOn) >> 1 |
                         flagged(e1, k, Splats64::kGoesOn) << 15 |
                         ((behind & RuleIndex::kShortGoesOn) != 0 ? 0x80000000u : 0u);
      // The characters before the first that ends the run (all when none
      // does), and those among them that the table cannot take as they
      // stand.
      uint32_t taken = (bad & (0u - bad)) - 1;
      uint32_t slow = (stop | (ascii_last & ~goes_on)) & taken;
      uint64_t keep0 = output_bytes(e0, k);
      uint64_t keep1 = output_bytes(e1, k);
      if (slow == 0) {
        put_lanes(e0, e1, keep0, keep1, taken, o);
      } else {
        // The lanes before each slow one, then that one on its own, and
        // the block goes on behind it: taken again from its start, it
        // would cost a second pass over the block for every such one.
        uint32_t rest = taken;  // the lanes not yet written
        do {
          unsigned i = static_cast<unsigned>(__builtin_ctz(slow));
          put_lanes(e0, e1, keep0, keep1, rest & ((1u << i) - 1), o);
          const uint8_t* c = p + n + 2 * i;
          const InlineAction* action = &rules.inline_action(c[0], c[1], ascii_space);
          // A hyphen first holds behind a character written here that is
          // no katakana, as the pass would find it: the one the output
          // ends in (no deletion nor ASCII stands before a character with a
          // rule here).
          if ((action->length == 0) & (o != w) && !sjis::is_katakana(sjis::code_of(o[-2], o[-1]))) {
            action = &rules.hyphen_action(c[0], c[1], ascii_space);
          }
          bool next_goes_on = ((goes_on >> i) & 1) != 0;
          if ((action->length == 0) | (action->ends_in_ascii & !next_goes_on)) {
            w = o;
            *at_rule = true;
            return n + 2 * i;
          }
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(action)));
          o += action->length;
          rest &= (~0u << i) << 1;
          slow &= slow - 1;
        } while (slow != 0);
        put_lanes(e0, e1, keep0, keep1, rest, o);
      }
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
