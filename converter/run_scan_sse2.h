// The run scanner in SSE2 compares, 16 bytes at a time: the plain loops'
// decisions, lane by lane.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "rule_index.h"
#include "run_classes.h"
#include "run_scan_portable.h"
#include "sjis.h"

namespace tolvane {
namespace one_pass {

struct Sse2Scan {
  // Lanes holding lo..hi (unsigned), as all ones.
  TOLVANE_STEP static __m128i in_range(__m128i v, uint8_t lo, uint8_t hi) {
    __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_subs_epu8(offset, _mm_set1_epi8(static_cast<char>(hi - lo))),
                          _mm_setzero_si128());
  }

  // Lanes that end a run of ASCII, as a bit mask.
  // `next` holds the byte behind each of `v`.
  TOLVANE_STEP static unsigned ascii_stops(__m128i v, __m128i next) {
    __m128i comma = _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(' ')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
    __m128i stop = _mm_or_si128(comma, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    // Bytes from 0x80 up carry their own top bit.
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(stop, v)));
  }

  // Even lanes whose character is_run_pair() takes, as a bit mask; `lead`
  // holds the characters from its first lane on.
  TOLVANE_STEP static unsigned run_pairs(__m128i lead, __m128i trail) {
    __m128i plain_lead = _mm_or_si128(in_range(lead, 0x83, 0x9F), in_range(lead, 0xE0, 0xFC));
    __m128i hiragana = _mm_and_si128(_mm_cmpeq_epi8(lead, _mm_set1_epi8(static_cast<char>(sjis::kFullWidthLatinLead))),
                                     in_range(trail, kHiraganaTrail, 0xFF));
    __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(trail, _mm_set1_epi8(sjis::kVoicedMarkTrail)),
                                 _mm_or_si128(_mm_cmpeq_epi8(trail, _mm_set1_epi8(sjis::kSemiVoicedMarkTrail)),
                                              _mm_cmpeq_epi8(trail, _mm_set1_epi8(sjis::kFullWidthMinusTrail))));
    __m128i symbol = _mm_andnot_si128(marks, _mm_cmpeq_epi8(lead, _mm_set1_epi8(static_cast<char>(sjis::kSymbolLead))));
    __m128i good = _mm_and_si128(_mm_or_si128(plain_lead, _mm_or_si128(hiragana, symbol)),
                                 in_range(trail, 0x40, 0xFF));
    return static_cast<unsigned>(_mm_movemask_epi8(good)) & 0x5555u;
  }

  TOLVANE_STEP static size_t ascii_run(const uint8_t* p, size_t max, uint8_t* w) {
    size_t n = 0;
    while (n + 17 <= max) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n + 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + n), v);
      unsigned stops = ascii_stops(v, next);
      if (stops != 0) return n + static_cast<size_t>(__builtin_ctz(stops));
      n += 16;
    }
    return n + PortableScan::ascii_run(p + n, max - n, w + n);
  }

  // As the AVX2 scanner: a rule applied in the block moves the rest of it,
  // read again from the input, to where the output goes on.
  TOLVANE_STEP static size_t pair_run(const uint8_t* p, size_t max, uint8_t*& w,
                                      const RuleIndex& rules, bool ascii_space, bool* at_rule) {
    size_t n = 0;
    uint8_t* o = w;  // where lane 0 of the block goes, less the shift
    while (n + 16 <= max) {
      __m128i lead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lead);
      unsigned bad = ~run_pairs(lead, _mm_srli_si128(lead, 1)) & 0x5555u;
      size_t good = bad == 0 ? 16 : static_cast<size_t>(__builtin_ctz(bad));
      ptrdiff_t shift = 0;
      if (rules.any_lead_rules()) {
        // No shuffle in SSE2: the lead bytes with rules are looked up one
        // by one.
        for (size_t i = 0; i < good; i += 2) {
          const uint8_t* c = p + n + i;
          if (rules.has_rules(c[0]) && rules.has_rule(c[0], c[1])) {
            uint8_t* at = o + i + shift;
            const InlineAction& action = rules.inline_action(c[0], c[1], ascii_space);
            if (n + 32 > max || !PortableScan::applies_inline(c, action, rules)) {
              w = at;
              *at_rule = true;
              return n + i;
            }
            PortableScan::write_inline(action, at);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2)));
            shift = at - (o + i + 2);
          }
        }
      }
      n += good;
      o += good + shift;
      if (good != 16) {
        w = o;
        *at_rule = false;
        return n;
      }
    }
    size_t m = PortableScan::pair_run(p + n, max - n, o, rules, ascii_space, at_rule);
    w = o;
    return n + m;
  }
};

}  // namespace one_pass
}  // namespace tolvane
