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
#include "run_classes.h"
#include "run_scan_portable.h"
#include "sjis.h"

#define TOLVANE_AVX2 __attribute__((target("avx2")))

namespace tolvane {
namespace one_pass {

struct Avx2Scan {
  TOLVANE_AVX2 static __m256i in_range(__m256i v, uint8_t lo, uint8_t hi) {
    __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(lo)));
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(offset, _mm256_set1_epi8(static_cast<char>(hi - lo))),
                             _mm256_setzero_si256());
  }

  // The even lanes whose character (that lane and the next) has a rule, as
  // a bit mask: the codes gathered from the index's bit table.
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
      n += 32;
    }
    return n + PortableScan::ascii_run(p + n, max - n, w + n);
  }

  // The even lanes of `lead` whose character (that lane and the next) has
  // a rule, as a bit mask: each character's code looked up in the index's
  // bit table, eight at a time.
  TOLVANE_AVX2 static uint32_t with_rules(__m256i lead, const uint8_t* bits) {
    // Each 16-bit lane as a code, lead byte high.
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    __m256i codes = _mm256_shuffle_epi8(lead, swap);
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    const __m256i bit = _mm256_set1_epi32(31);
    __m256i even = _mm256_and_si256(codes, low_half);  // the characters at lanes 0, 4, 8, ...
    __m256i odd = _mm256_srli_epi32(codes, 16);        // those at lanes 2, 6, 10, ...
    const int* words = reinterpret_cast<const int*>(bits);
    __m256i even_bits = _mm256_srlv_epi32(
        _mm256_i32gather_epi32(words, _mm256_srli_epi32(even, 5), 4), _mm256_and_si256(even, bit));
    __m256i odd_bits = _mm256_srlv_epi32(
        _mm256_i32gather_epi32(words, _mm256_srli_epi32(odd, 5), 4), _mm256_and_si256(odd, bit));
    const __m256i one = _mm256_set1_epi32(1);
    __m256i both = _mm256_or_si256(_mm256_and_si256(even_bits, one),
                                   _mm256_slli_epi32(_mm256_and_si256(odd_bits, one), 16));
    // Bit 0 of each 16-bit lane set: its low byte's bit in the mask.
    return static_cast<uint32_t>(
               _mm256_movemask_epi8(_mm256_sub_epi8(_mm256_setzero_si256(), both))) &
           0x55555555u;
  }

  // The block is stored as it stands; a rule applied in it moves the rest
  // of the block (read again from the input, behind the character) to
  // where the output goes on. That read reaches 34 bytes past the lane, so
  // a block is taken so only with another block of the run behind it.
  TOLVANE_AVX2 static size_t pair_run(const uint8_t* p, size_t max, uint8_t*& w,
                                      const RuleIndex& rules, bool ascii_space, bool* at_rule) {
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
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
    const bool among_kanji = rules.rules_among_kanji();
    size_t n = 0;
    uint8_t* o = w;  // where lane 0 of the block goes, less the shift
    while (n + 32 <= max) {
      __m256i lead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), lead);
      ptrdiff_t shift = 0;  // how far the output of the block's later lanes moved
      // Within each 16-byte half: every even lane's trail byte stands in
      // the same half.
      __m256i trail = _mm256_srli_si256(lead, 1);
      __m256i plain_lead = _mm256_or_si256(in_range(lead, 0x83, 0x9F), in_range(lead, 0xE0, 0xFC));
      __m256i hiragana =
          _mm256_and_si256(_mm256_cmpeq_epi8(lead, _mm256_set1_epi8(static_cast<char>(sjis::kFullWidthLatinLead))),
                           in_range(trail, kHiraganaTrail, 0xFF));
      __m256i marks = _mm256_or_si256(
          _mm256_cmpeq_epi8(trail, _mm256_set1_epi8(sjis::kVoicedMarkTrail)),
          _mm256_or_si256(_mm256_cmpeq_epi8(trail, _mm256_set1_epi8(sjis::kSemiVoicedMarkTrail)),
                          _mm256_cmpeq_epi8(trail, _mm256_set1_epi8(sjis::kFullWidthMinusTrail))));
      __m256i is_symbol = _mm256_cmpeq_epi8(lead, _mm256_set1_epi8(static_cast<char>(sjis::kSymbolLead)));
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
                                      in_range(trail, 0x40, 0xFF));
      auto bad = ~static_cast<uint32_t>(_mm256_movemask_epi8(good)) & 0x55555555u;
      // Before the first bad character, those whose lead byte has rules
      // (in the symbol row: those with rules) are the candidates.
      auto flagged = ~static_cast<uint32_t>(
                         _mm256_movemask_epi8(_mm256_cmpeq_epi8(ruled, _mm256_setzero_si256()))) &
                     0x55555555u & ((bad & (0u - bad)) - 1);  // all lanes when none is bad
      // Where kanji have rules, most characters are flagged by their lead
      // byte alone: the answers for all of them are gathered at once rather
      // than asked one by one, which would cost a jump each, and for every
      // block, with no jump on whether any is flagged. Elsewhere the flagged
      // are nearly all characters with rules.
      if (among_kanji) flagged &= with_rules(lead, rules.rule_bits());
      while (flagged != 0) {
        unsigned i = static_cast<unsigned>(__builtin_ctz(flagged));
        const uint8_t* c = p + n + i;
        flagged &= flagged - 1;
        if (!among_kanji && !rules.has_rule(c[0], c[1])) continue;
        uint8_t* at = o + i + shift;
        unsigned form = rules.inline_form(c[0], c[1]);
        if (n + 64 > max || !PortableScan::applies_inline(c, form, rules)) {
          w = at;
          *at_rule = true;
          return n + i;
        }
        PortableScan::write_inline(c, form, at, rules, ascii_space);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 2)));
        shift = at - (o + i + 2);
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
