// The run scanner in AVX2 compares, 32 bytes at a time, with the lead bytes
// that rules name found by a byte shuffle: the plain loops' decisions, lane
// by lane. Its functions alone are compiled for AVX2 (and what they are
// melted into): nothing shared with other files is, so that the linker can
// never pick an AVX2 copy of a function for a processor without it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "rule_index.h"
#include "read_ahead.h"
#include "run_classes.h"
#include "run_scan_portable.h"
#include "sjis.h"

#define TOLVANE_AVX2 __attribute__((target("avx2")))

namespace tolvane {
namespace one_pass {

// Every byte repeated over a vector's lanes, for the block loops' compares
// to take from memory: built from an immediate where they stand, the
// compiler would build each anew in every block for want of registers
// (three instructions a constant instead of none).
template <int Lanes>
struct ByteSplats {
  alignas(Lanes) uint8_t of[256][Lanes];
  constexpr ByteSplats() : of() {
    for (int b = 0; b < 256; ++b) {
      for (int i = 0; i < Lanes; ++i) of[b][i] = static_cast<uint8_t>(b);
    }
  }
};
using Splats = ByteSplats<32>;
inline constexpr Splats kSplats;

// A table of constants behind a pointer the compiler knows nothing of, so
// that it loads each constant where it is used rather than folding them
// back into immediates.
template <typename Table>
inline const Table* opaque(const Table* table) {
  __asm__("" : "+r"(table));
  return table;
}

struct Avx2Scan {
  static const Splats* splats() { return opaque(&kSplats); }

  TOLVANE_AVX2 static __m256i splat(const Splats* k, uint8_t b) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(k->of[b]));
  }

  TOLVANE_AVX2 static __m256i in_range(__m256i v, const Splats* k, uint8_t lo, uint8_t hi) {
    __m256i offset = _mm256_sub_epi8(v, splat(k, lo));
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(offset, splat(k, static_cast<uint8_t>(hi - lo))),
                             _mm256_setzero_si256());
  }

  TOLVANE_AVX2 static size_t ascii_run(const uint8_t* p, size_t max, uint8_t* w) {
    size_t n = 0;
    while (n + 33 <= max) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n));
      __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n + 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + n), v);
      // A comma with a space behind it goes on.
      __m256i comma = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8(' ')),
                                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(',')));
      __m256i stop = _mm256_or_si256(comma, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
      auto stops = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(stop, v)));
      if (stops != 0) return n + static_cast<size_t>(__builtin_ctz(stops));
      read_ahead(p + n);
      n += 32;
    }
    return n + PortableScan::ascii_run(p + n, max - n, w + n);
  }

  // Each 16-bit lane of a block as a code (lead byte high), and back.
  TOLVANE_AVX2 static __m256i swap_pairs(__m256i v) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(v, swap);
  }

  // The codes of a block as the index's same-length table gives them,
  // eight to a gather: each gather reads 32 bits at the entry, of which the
  // low half is the entry.
  TOLVANE_AVX2 static __m256i translate(__m256i codes, const uint16_t* table) {
    const int* entries = reinterpret_cast<const int*>(table);
    __m256i even = _mm256_and_si256(codes, _mm256_set1_epi32(0xFFFF));  // lanes 0, 4, 8, ...
    __m256i odd = _mm256_srli_epi32(codes, 16);                         // lanes 2, 6, 10, ...
    __m256i even_to = _mm256_i32gather_epi32(entries, even, 2);
    __m256i odd_to = _mm256_i32gather_epi32(entries, odd, 2);
    return _mm256_blend_epi16(even_to, _mm256_slli_epi32(odd_to, 16), 0xAA);
  }

  // The even lanes of the block whose character does not continue a run
  // (is_run_pair()), as a bit mask.
  TOLVANE_AVX2 TOLVANE_STEP static uint32_t bad_lanes(__m256i lead, __m256i trail, const Splats* k) {
    __m256i plain_lead = _mm256_or_si256(in_range(lead, k, 0x83, 0x9F), in_range(lead, k, 0xE0, 0xFC));
    __m256i hiragana =
        _mm256_and_si256(_mm256_cmpeq_epi8(lead, splat(k, sjis::kFullWidthLatinLead)),
                         in_range(trail, k, kHiraganaTrail, 0xFF));
    __m256i marks = _mm256_or_si256(
        _mm256_cmpeq_epi8(trail, splat(k, sjis::kVoicedMarkTrail)),
        _mm256_or_si256(_mm256_cmpeq_epi8(trail, splat(k, sjis::kSemiVoicedMarkTrail)),
                        _mm256_cmpeq_epi8(trail, splat(k, sjis::kFullWidthMinusTrail))));
    __m256i symbol = _mm256_andnot_si256(marks, _mm256_cmpeq_epi8(lead, splat(k, sjis::kSymbolLead)));
    __m256i good = _mm256_and_si256(_mm256_or_si256(plain_lead, _mm256_or_si256(hiragana, symbol)),
                                    in_range(trail, k, 0x40, 0xFF));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(good)) & 0x55555555u;
  }

  // Applies in the block at `in`, whose output (as it stands) went to
  // `out`, the rules of the flagged characters, first to last, each as its
  // inline action with the rest of the block behind it, read from `rest`
  // (the block's output as stored, then the input behind the block);
  // returns the lane of the first that the run may not apply (32 when
  // none) and adds to `shift` how far the output of the later lanes moved.
  // `stops` holds the lanes behind which no replacement ending in ASCII may
  // stay: bad ones and those with rules (or candidates for them). The block
  // must have 34 bytes of the run behind it, and so must `rest`.
  TOLVANE_AVX2 TOLVANE_STEP static unsigned apply_rules(const uint8_t* in, const uint8_t* rest,
                                                        uint8_t* out, uint32_t flagged,
                                                        uint32_t stops, const RuleIndex& rules,
                                                        bool ascii_space, bool exact,
                                                        ptrdiff_t& shift) {
    __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    // Behind a long-vowel mark a letter or digit meant a hyphen.
    auto long_vowels = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_cmpeq_epi8(block, _mm256_set1_epi8(static_cast<char>(sjis::kSymbolLead))),
        _mm256_cmpeq_epi8(_mm256_srli_si256(block, 1),
                          _mm256_set1_epi8(static_cast<char>(sjis::kLongVowelTrail))))));
    uint32_t goes_on = ~(stops | long_vowels);
    ptrdiff_t moved = shift;
    do {
      unsigned i = static_cast<unsigned>(__builtin_ctz(flagged));
      const uint8_t* c = in + i;
      flagged &= flagged - 1;
      if (!exact && !rules.has_rule(c[0], c[1])) continue;
      const InlineAction& action = rules.inline_action(c[0], c[1], ascii_space);
      // The character behind the last lane lies in the next block.
      bool next_goes_on = i + 2 < 32 ? ((goes_on >> (i + 2)) & 1) != 0
                                     : continues_behind_inline(c[2], c[3], rules.has_rule(c[2], c[3]));
      if ((action.length == 0) | (action.ends_in_ascii & !next_goes_on)) {
        shift = moved;
        return i;
      }
      uint8_t* at = out + i + moved;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(&action)));
      at += action.length;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rest + i + 2)));
      moved += static_cast<ptrdiff_t>(action.length) - 2;
    } while (flagged != 0);
    shift = moved;
    return 32;
  }

  // The block is stored as it stands; a rule applied in it moves the rest
  // of the block (read again from the input, behind the character) to
  // where the output goes on. That read reaches 34 bytes past the lane, so
  // a block is taken so only with another block of the run behind it.
  TOLVANE_AVX2 static size_t pair_run(const uint8_t* p, size_t max, uint8_t*& w,
                                      const RuleIndex& rules, bool ascii_space, bool* at_rule) {
    if (rules.same_length_codes() != nullptr) {
      return translated_pair_run(p, max, w, rules, ascii_space, at_rule);
    }
    const Splats* k = splats();
    const __m256i low_nibble = splat(k, 0x0F);
    const __m256i by_low = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rules.rules_by_low_nibble())));
    // Bit (high nibble - 8) for the lead bytes 0x80-0xFF, nothing below.
    const __m256i by_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,
                                             0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i symbols_low = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rules.symbol_rules_low())));
    const __m256i symbols_high = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rules.symbol_rules_high())));
    const __m256i bit_of = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                            1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    size_t n = 0;
    uint8_t* o = w;  // where lane 0 of the block goes, less the shift
    while (n + 32 <= max) {
      __m256i lead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), lead);
      ptrdiff_t shift = 0;  // how far the output of the block's later lanes moved
      // Within each 16-byte half: every even lane's trail byte stands in
      // the same half.
      __m256i trail = _mm256_srli_si256(lead, 1);
      __m256i plain_lead = _mm256_or_si256(in_range(lead, k, 0x83, 0x9F), in_range(lead, k, 0xE0, 0xFC));
      __m256i hiragana =
          _mm256_and_si256(_mm256_cmpeq_epi8(lead, splat(k, sjis::kFullWidthLatinLead)),
                           in_range(trail, k, kHiraganaTrail, 0xFF));
      __m256i marks = _mm256_or_si256(
          _mm256_cmpeq_epi8(trail, splat(k, sjis::kVoicedMarkTrail)),
          _mm256_or_si256(_mm256_cmpeq_epi8(trail, splat(k, sjis::kSemiVoicedMarkTrail)),
                          _mm256_cmpeq_epi8(trail, splat(k, sjis::kFullWidthMinusTrail))));
      __m256i is_symbol = _mm256_cmpeq_epi8(lead, splat(k, sjis::kSymbolLead));
      __m256i symbol = _mm256_andnot_si256(marks, is_symbol);
      __m256i ruled = _mm256_and_si256(
          _mm256_shuffle_epi8(by_low, _mm256_and_si256(lead, low_nibble)),
          _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(lead, 4), low_nibble)));
      // In the symbol row only the characters with rules count.
      __m256i trail_high = _mm256_and_si256(_mm256_srli_epi16(trail, 4), low_nibble);
      __m256i trail_low = _mm256_and_si256(trail, low_nibble);
      __m256i symbol_rule = _mm256_and_si256(
          _mm256_blendv_epi8(_mm256_shuffle_epi8(symbols_low, trail_low),
                             _mm256_shuffle_epi8(symbols_high, trail_low),
                             _mm256_slli_epi16(trail_high, 4)),  // high nibbles 8-15: the top bit set
          _mm256_shuffle_epi8(bit_of, trail_high));
      ruled = _mm256_blendv_epi8(ruled, symbol_rule, is_symbol);
      __m256i good = _mm256_and_si256(_mm256_or_si256(plain_lead, _mm256_or_si256(hiragana, symbol)),
                                      in_range(trail, k, 0x40, 0xFF));
      auto bad = ~static_cast<uint32_t>(_mm256_movemask_epi8(good)) & 0x55555555u;
      // The characters whose lead byte has rules (in the symbol row: those
      // with rules) are the candidates: outside the kanji rows nearly all
      // of them have rules.
      auto candidates = ~static_cast<uint32_t>(
                            _mm256_movemask_epi8(_mm256_cmpeq_epi8(ruled, _mm256_setzero_si256()))) &
                        0x55555555u;
      // Those before the first bad character (all when none is bad).
      uint32_t flagged = candidates & ((bad & (0u - bad)) - 1);
      if (flagged != 0) {
        // The rest of the block is read again behind a character, 34 bytes
        // past its lane: near the end the plain loop takes over.
        if (n + 64 > max) break;
        unsigned stop =
            apply_rules(p + n, p + n, o, flagged, bad | candidates, rules, ascii_space, false, shift);
        if (stop < 32) {
          w = o + stop + shift;
          *at_rule = true;
          return n + stop;
        }
      }
      if (bad != 0) {
        size_t run = static_cast<size_t>(__builtin_ctz(bad));
        w = o + run + shift;
        *at_rule = false;
        return n + run;
      }
      read_ahead(p + n);
      n += 32;
      o += 32 + shift;
    }
    size_t m = PortableScan::pair_run(p + n, max - n, o, rules, ascii_space, at_rule);
    w = o;
    return n + m;
  }
  // pair_run() where kanji have rules, and most characters have lead bytes
  // with rules: every block is translated through the index's same-length
  // table and stored so, with no jump and no move of the output for the
  // rules that give one plain character. Only the characters with rules of
  // another kind take the jump to apply_rules(), which moves the rest of
  // the block, translated, behind them.
  TOLVANE_AVX2 static size_t translated_pair_run(const uint8_t* p, size_t max, uint8_t*& w,
                                                 const RuleIndex& rules, bool ascii_space,
                                                 bool* at_rule) {
    const Splats* k = splats();
    const uint16_t* table = rules.same_length_codes();
    size_t n = 0;
    uint8_t* o = w;  // where lane 0 of the block goes, less the shift
    while (n + 32 <= max) {
      read_ahead(p + n);
      __m256i lead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n));
      __m256i codes = swap_pairs(lead);
      __m256i to = translate(codes, table);
      __m256i block = swap_pairs(to);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), block);
      ptrdiff_t shift = 0;  // how far the output of the block's later lanes moved
      uint32_t bad = bad_lanes(lead, _mm256_srli_si256(lead, 1), k);
      // Both bytes of a lane agree: the lead byte's bit stands for it.
      auto ruled = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(to, codes))) &
                   0x55555555u;
      auto others = static_cast<uint32_t>(_mm256_movemask_epi8(
                        _mm256_cmpeq_epi16(to, _mm256_set1_epi16(RuleIndex::kNotSameLength)))) &
                    0x55555555u;
      uint32_t flagged = others & ((bad & (0u - bad)) - 1);
      if (flagged != 0) {
        if (n + 64 > max) break;
        alignas(32) uint8_t rest[64];
        _mm256_store_si256(reinterpret_cast<__m256i*>(rest), block);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rest + 32),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n + 32)));
        unsigned stop = apply_rules(p + n, rest, o, flagged, bad | ruled, rules, ascii_space, true, shift);
        if (stop < 32) {
          w = o + stop + shift;
          *at_rule = true;
          return n + stop;
        }
      }
      if (bad != 0) {
        size_t run = static_cast<size_t>(__builtin_ctz(bad));
        w = o + run + shift;
        *at_rule = false;
        return n + run;
      }
      n += 32;
      o += 32 + shift;
    }
    size_t m = PortableScan::pair_run(p + n, max - n, o, rules, ascii_space, at_rule);
    w = o;
    return n + m;
  }
};

}  // namespace one_pass
}  // namespace tolvane
