// The block step in AVX-512 (with the byte permutes and the byte compress):
// 64 bytes sorted into bit masks by compares, the units' decisions taken on
// the masks (block_step.h), the bytes each unit turns into formed in its
// lane, and the lanes' outputs packed one behind the other by a compress.
// Its functions alone are compiled for AVX-512 (and what they are melted
// into), and run only where the processor says it has it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_form.h"
#include "block_step.h"
#include "conversion_rule.h"
#include "rule_index.h"
#include "run_scan_avx2.h"
#include "sjis.h"

#define TOLVANE_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

namespace tolvane {
namespace one_pass {

// kWords: whether rules may be words (block_form.h); built without, the
// block step refuses them, and pays nothing for what applies them.
template <bool kWords>
struct Avx512BlockScanOf : Avx2Scan {
  // The lead bytes among the candidates (0x81-0x9F, 0xE0-0xFC): in a
  // maximal run of candidates they stand at even offsets from its start,
  // which is always where a unit begins (the block begins at one, and the
  // byte before a run is no lead byte). Adding each run's first bit carries
  // through the runs that start at even offsets and clears them.
  static uint64_t leads_of(uint64_t candidates) {
    constexpr uint64_t kEven = 0x5555555555555555u;
    uint64_t starts = candidates & ~(candidates << 1);
    uint64_t even_runs = candidates & ~(candidates + (starts & kEven));
    uint64_t odd_runs = candidates & ~even_runs;
    return (even_runs & kEven) | (odd_runs & ~kEven);
  }

  TOLVANE_AVX512 static uint64_t eq(__m512i v, int b) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(b)));
  }
  TOLVANE_AVX512 static uint64_t within(__m512i v, int lo, int hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(lo))),
                                  _mm512_set1_epi8(static_cast<char>(hi - lo)));
  }
  TOLVANE_AVX512 static __m512i byte(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

  TOLVANE_AVX512 static uint64_t candidates_of(__m512i v) {
    return within(v, 0x81, 0x9F) | within(v, 0xE0, 0xFC);
  }

  // Bit i where the character at lane i (its code p[i] * 256 + p[i + 1])
  // has a rule: the codes of the even lanes and of the odd ones gathered
  // from the index's bit table, sixteen at a time.
  TOLVANE_AVX512 static uint64_t with_rules(__m512i v, __m512i next, const uint8_t* bits) {
    const __m512i swap = _mm512_set_epi64(0x0E0F0C0D0A0B0809, 0x0607040502030001, 0x0E0F0C0D0A0B0809,
                                          0x0607040502030001, 0x0E0F0C0D0A0B0809, 0x0607040502030001,
                                          0x0E0F0C0D0A0B0809, 0x0607040502030001);
    const int* words = reinterpret_cast<const int*>(bits);
    uint64_t found[2];
    for (int odd = 0; odd < 2; ++odd) {
      __m512i codes = _mm512_shuffle_epi8(odd ? next : v, swap);  // each 16-bit lane, lead byte high
      uint32_t half_found[2];
      for (int h = 0; h < 2; ++h) {
        __m512i code = _mm512_cvtepu16_epi32(h ? _mm512_extracti64x4_epi64(codes, 1) : _mm512_castsi512_si256(codes));
        __m512i word = _mm512_i32gather_epi32(_mm512_srli_epi32(code, 5), words, 4);
        __m512i bit = _mm512_srlv_epi32(word, _mm512_and_si512(code, _mm512_set1_epi32(31)));
        half_found[h] = _mm512_test_epi32_mask(bit, _mm512_set1_epi32(1));
      }
      // Bit j of the 32 answers is lane 2j (+1 for the odd lanes).
      found[odd] = _pdep_u64(half_found[0] | uint64_t{half_found[1]} << 16, 0x5555555555555555u);
    }
    return found[0] | found[1] << 1;
  }

  // The same from the rows of the lead bytes that rules name: each row's
  // 32 bytes looked up by trail byte >> 3, the bit picked by trail byte & 7.
  TOLVANE_AVX512 static uint64_t with_rules(__m512i v, __m512i next, const LeadRows& rows) {
    const __m512i bit_of = _mm512_set1_epi64(0x8040201008040201);
    __m512i at = _mm512_and_si512(_mm512_srli_epi16(next, 3), byte(0x1F));
    __m512i bit = _mm512_shuffle_epi8(bit_of, _mm512_and_si512(next, byte(7)));
    uint64_t found = 0;
    for (unsigned k = 0; k < rows.count; ++k) {
      uint64_t here = eq(v, rows.lead[k]);
      __m512i row = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.row[k])));
      found |= _mm512_mask_test_epi8_mask(here, _mm512_permutexvar_epi8(at, row), bit);
    }
    return found;
  }

  // The same from the rows laid one behind the other (LeadRows::rows).
  TOLVANE_AVX512 static uint64_t with_rules_in_table(__m512i v, __m512i next, const LeadRows& rows) {
    const __m512i bit_of = _mm512_set1_epi64(0x8040201008040201);
    __m512i at = _mm512_and_si512(_mm512_srli_epi16(next, 3), byte(0x1F));
    __m512i bit = _mm512_shuffle_epi8(bit_of, _mm512_and_si512(next, byte(7)));
    __m512i row_at = _mm512_permutex2var_epi8(_mm512_load_si512(rows.row_at), v, _mm512_load_si512(rows.row_at + 64));
    uint64_t in_a_row = ~static_cast<uint64_t>(_mm512_movepi8_mask(row_at));
    __m512i found = _mm512_permutex2var_epi8(_mm512_load_si512(rows.rows), _mm512_add_epi8(row_at, at),
                                             _mm512_load_si512(rows.rows + 64));
    return _mm512_mask_test_epi8_mask(in_a_row, found, bit);
  }

  static uint64_t halves(uint32_t low, uint32_t high) { return uint64_t{low} | uint64_t{high} << 32; }
  // The lanes of v within [lo, hi].
  TOLVANE_AVX512 static __m256i within32(__m256i v, uint8_t lo, uint8_t hi) {
    __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(lo)));
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(offset, _mm256_set1_epi8(static_cast<char>(hi - lo))),
                             _mm256_setzero_si256());
  }
  TOLVANE_AVX512 static uint32_t candidates32(__m256i v) {
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(within32(v, 0x81, 0x9F), within32(v, 0xE0, 0xFC))));
  }
  TOLVANE_AVX512 static uint32_t line_ends32(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')))));
  }

  /// True for a block that the run loops copy faster: nothing but ASCII,
  /// or (with `few_changes`) double-byte characters with few stretches of
  /// single bytes in between (the run loops pay for each change between
  /// the two, the block step for every byte).
  TOLVANE_AVX512 static bool hands_over(const uint8_t* p, bool few_changes) {
    // In 32-byte compares: 64-byte ones would slow the processor's clock
    // down for the run loops too.
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(lo, hi)) == 0) return true;
    if (!few_changes) return false;
    uint64_t leads = leads_of(halves(candidates32(lo), candidates32(hi)));
    // A line end between double-byte characters is no change: the run loop
    // goes on behind it.
    uint64_t singles = ~(leads << 1) & ~leads & ~halves(line_ends32(lo), line_ends32(hi));
    return __builtin_popcountll((singles ^ (singles << 1)) & ~uint64_t{1}) <= 2;
  }

  /// The decisions for the units in lanes [0, stop) of a block begun in
  /// state `entry`; false where a long row of commas, hyphens and marks
  /// (each depending on the one before) makes that costly.
  ///
  /// The masks are first packed to one bit a unit (a bit extract by the
  /// units' lanes), where the unit before each is simply the bit below;
  /// the decisions are spread back to the units' lanes at the end.
  TOLVANE_AVX512 static bool decide_units(const UnitMasks& m, unsigned entry, BlockOptions options,
                                          unsigned stop, UnitDecisions* out) {
    const uint64_t u = m.unit;
    const uint64_t infer = options.inference ? ~uint64_t{0} : 0;
    const uint64_t ascii_space = options.ascii_space ? ~uint64_t{0} : 0;
    const uint64_t comma_space = options.comma_space ? ~uint64_t{0} : 0;
    const uint64_t lanes_taken = stop >= 64 ? ~uint64_t{0} : (uint64_t{1} << stop) - 1;
    const unsigned units = static_cast<unsigned>(__builtin_popcountll(u & lanes_taken));
    const uint64_t taken = units >= 64 ? ~uint64_t{0} : (uint64_t{1} << units) - 1;
    const uint64_t at_comma = _pext_u64(m.comma, u), at_hyphen = _pext_u64(m.hyphen, u);
    const uint64_t at_long = _pext_u64(m.long_vowel, u);
    const uint64_t at_voiced = _pext_u64(m.voiced_mark, u), at_semi = _pext_u64(m.semi_voiced_mark, u);
    const uint64_t depends = at_comma | at_hyphen | at_long | at_voiced | at_semi;
    const uint64_t pair = _pext_u64(m.pair, u);
    // The state behind a unit of any other kind is its own.
    const uint64_t fixed_alnum = _pext_u64(m.alnum_behind, u);
    const uint64_t fixed_double_byte = _pext_u64(m.double_behind, u) & ~depends;
    const uint64_t fixed_katakana = _pext_u64(m.katakana, u);
    const uint64_t voiced = _pext_u64(m.takes_voiced, u), semi_voiced = _pext_u64(m.takes_semi_voiced, u);
    const uint64_t e_alnum = entry & kBehindAlnum ? 1 : 0, e_double_byte = entry & kBehindDoubleByte ? 1 : 0;
    const uint64_t e_comma = entry & kCommaPending ? 1 : 0, e_katakana = entry & kBehindKatakana ? 1 : 0;
    const uint64_t e_voiced = entry & kBeforeTakesVoiced ? 1 : 0;
    const uint64_t e_semi_voiced = entry & kBeforeTakesSemiVoiced ? 1 : 0;
    // The marks' planes hold no state of their own: they are the same in
    // every round.
    const uint64_t bv = voiced << 1 | e_voiced, bb = semi_voiced << 1 | e_semi_voiced;

    // Behind the others it depends on the state before; a round settles one
    // more of them in a row, and where none follows another, one does.
    const bool one_round = ((depends << 1) & depends) == 0;
    uint64_t alnum = fixed_alnum, double_byte = fixed_double_byte, comma = 0, katakana = fixed_katakana;
    uint64_t ba, bd, bc, bk;
    for (int round = 0;; ++round) {
      ba = alnum << 1 | e_alnum;
      bd = double_byte << 1 | e_double_byte;
      bc = comma << 1 | e_comma;
      bk = katakana << 1 | e_katakana;
      uint64_t now_alnum = fixed_alnum | (at_comma & ba) | (at_voiced & bv & ba) | (at_semi & bb & ba);
      uint64_t now_double_byte = fixed_double_byte | (at_comma & bd) | (at_hyphen & infer & bd & bk) |
                                 (at_long & ~(infer & ba)) | (at_voiced & (~bv | bd)) | (at_semi & (~bb | bd));
      uint64_t now_comma = (at_comma & comma_space) | (at_voiced & bv & bc) | (at_semi & bb & bc);
      uint64_t now_katakana = fixed_katakana | (at_voiced & bv & bk) | (at_semi & bb & bk);
      uint64_t changed = (now_alnum ^ alnum) | (now_double_byte ^ double_byte) | (now_comma ^ comma) |
                         (now_katakana ^ katakana);
      alnum = now_alnum;
      double_byte = now_double_byte;
      comma = now_comma;
      katakana = now_katakana;
      if (one_round || (changed & taken) == 0) break;
      if (round == 7) return false;
    }
    if (one_round) {
      ba = alnum << 1 | e_alnum;
      bd = double_byte << 1 | e_double_byte;
      bc = comma << 1 | e_comma;
      bk = katakana << 1 | e_katakana;
    }

    uint64_t merged_voiced = at_voiced & bv & taken, merged_semi = at_semi & bb & taken;
    uint64_t merged = merged_voiced | merged_semi;
    uint64_t to_long_vowel = infer & bd & bk & _pext_u64(m.hyphen | m.minus, u);
    uint64_t to_hyphen = infer & at_long & ba;
    out->merged = _pdep_u64(merged, u);
    out->comma_space = _pdep_u64(bc & ~_pext_u64(m.space, u) & ~merged, u);
    uint64_t ascii_spaced = ascii_space & ~merged & ((_pext_u64(m.alnum, u) & bd) | (pair & ba & ~(infer & at_long)));
    out->ascii_space = _pdep_u64(ascii_spaced, u);
    out->to_long_vowel = _pdep_u64(to_long_vowel, u);
    out->to_hyphen = _pdep_u64(to_hyphen, u);
    out->two_bytes = _pdep_u64((pair | _pext_u64(m.line, u) | to_long_vowel) & ~to_hyphen, u);
    // The kana a mark merges into is the unit before.
    out->add_one = _pdep_u64(merged_voiced >> 1, u);
    out->add_two = _pdep_u64(merged_semi >> 1, u);
    out->first_merge = (merged_voiced & 1) ? 1 : (merged_semi & 1) ? 2 : 0;
    unsigned state = entry;
    if (units > 0) {
      unsigned last = units - 1;
      state = static_cast<unsigned>((alnum >> last) & 1) * kBehindAlnum |
              static_cast<unsigned>((double_byte >> last) & 1) * kBehindDoubleByte |
              static_cast<unsigned>((comma >> last) & 1) * kCommaPending |
              static_cast<unsigned>((katakana >> last) & 1) * kBehindKatakana |
              static_cast<unsigned>((voiced >> last) & 1) * kBeforeTakesVoiced |
              static_cast<unsigned>((semi_voiced >> last) & 1) * kBeforeTakesSemiVoiced;
    }
    out->state_behind = state;
    return true;
  }

  // A word's bytes that go out behind a lane when the lanes are packed, and
  // what a mark behind the word adds to the last of them.
  struct Extra {
    unsigned behind_lane;
    const uint8_t* bytes;
    unsigned length, add;
  };

  /// What a block left behind.
  struct BlockDone {
    unsigned consumed;   // bytes of input taken (0: the first unit is refused)
    unsigned state;      // the state behind them (block_step.h's bits)
    unsigned line_end;   // one past the last line feed taken, 0 for none
    uint8_t* line_out;   // where the output stood behind that line feed
  };

  /// Converts the units of the 64 bytes at p (p[64] must be readable and
  /// lie in the piece), beginning in `state`, up to the first unit that it
  /// refuses, writing at w (4 bytes a byte of room, and 64 more).
  TOLVANE_AVX512 static BlockDone block_convert(const uint8_t* p, unsigned state, const BlockTables& t,
                                                const RuleIndex& rules, const LeadRows& rows,
                                                BlockOptions options, uint8_t*& w) {
    __m512i v = _mm512_loadu_si512(p);
    __m512i next = _mm512_loadu_si512(p + 1);
    uint64_t candidate = candidates_of(v);
    uint64_t lead = leads_of(candidate);
    uint64_t has_rule = rows.count == 0                     ? 0
                        : rows.count == 1                     ? with_rules(v, next, rows)
                        : rows.count <= LeadRows::kInTable ? with_rules_in_table(v, next, rows)
                        : rows.count <= LeadRows::kMost    ? with_rules(v, next, rows)
                                                           : with_rules(v, next, rules.rule_bits());
    uint64_t cr = eq(v, '\r');
    uint64_t dropped = cr & eq(next, '\n') & ~(lead << 1);  // the reading drops the CR of a CR LF
    UnitMasks m{};
    m.trail = lead << 1;
    m.dropped = dropped;
    m.unit = ~m.trail & ~dropped;

    // Full-width letters and digits, which go out as ASCII; rules apply to
    // the other double-byte characters.
    uint64_t lower = within(next, 0x81, 0x9A);
    uint64_t wide_alnum = lead & eq(v, sjis::kFullWidthLatinLead) &
                          (within(next, 0x4F, 0x58) | within(next, 0x60, 0x79) | lower);
    __m512i wide_ascii = _mm512_mask_sub_epi8(_mm512_sub_epi8(next, byte(0x1F)), lower, next, byte(0x20));
    uint64_t ruled = has_rule & lead & ~wide_alnum;
    // Half-width kana: the full-width character's two bytes from the
    // mapping's table.
    uint64_t half = within(v, 0xA1, 0xDF);
    __m512i index = _mm512_sub_epi8(v, byte(0xA0));
    __m512i m0 = _mm512_mask_mov_epi8(v, wide_alnum, wide_ascii);
    m0 = _mm512_mask_permutexvar_epi8(m0, half, index, _mm512_loadu_si512(t.half_lead));
    __m512i m1 = _mm512_mask_permutexvar_epi8(next, half, index, _mm512_loadu_si512(t.half_trail));
    m.line = eq(v, '\n');
    m0 = _mm512_mask_mov_epi8(m0, m.line, byte('\r'));
    m1 = _mm512_mask_mov_epi8(m1, m.line, byte('\n'));

    // What no lane here converts: a lone CR, 0xA0, a lead byte only the
    // mapping knows, a line end taken along as a trail byte, a character
    // whose rule the lanes cannot take (block_form.h).
    uint64_t ascii = ~static_cast<uint64_t>(_mm512_movepi8_mask(v));
    uint64_t odd = ~(ascii | half | candidate);
    uint64_t refused = (odd | (lead & (eq(next, '\r') | eq(next, '\n'))) | (cr & ~dropped)) & m.unit;
    // A rule that gives one byte or one character: the unit is that. One
    // that gives a word (block_form.h) is one unit too: its first unit
    // decides what goes before it, its last what stands behind it. Its
    // first two bytes go out in its lane, the next four in its trail
    // byte's, and the rest behind that lane (behind its own where it has
    // the block's last lane) when the lanes are packed.
    uint64_t ruled_byte = 0, word_lanes = 0;
    __m512i flags = _mm512_setzero_si512();
    Extra extras[32];
    unsigned extra_count = 0, extra_bytes = 0;
    uint64_t left = ruled & ((refused & (0 - refused)) - 1);
    if (left != 0) {
      for (; left != 0; left &= left - 1) {
        unsigned i = static_cast<unsigned>(__builtin_ctzll(left));
        const BlockForm& f = rules.block_form(p[i], p[i + 1]);
        uint64_t bit = uint64_t{1} << i;
        unsigned length = f.length;
        if (kWords && (length > 6 || (i == 63 && length > 2))) {
          unsigned skip = i == 63 ? 2 : 6;
          unsigned extra = length - skip;
          if (!f.applies || extra > kMostExtraOfOne || extra_bytes + extra > kMostExtraBytes) {
            refused |= bit;
            break;
          }
          extras[extra_count++] = {i == 63 ? 63 : i + 1, rules.find(p[i], p[i + 1])->replacement + skip, extra, 0};
          extra_bytes += extra;
        } else if (!f.applies || (!kWords && (f.flags & kFormWord))) {
          refused |= bit;
          break;
        }
        m0 = _mm512_mask_set1_epi8(m0, bit, static_cast<char>(f.lane[0]));
        m1 = _mm512_mask_set1_epi8(m1, bit, static_cast<char>(f.lane[1]));
        flags = _mm512_mask_set1_epi8(flags, bit, static_cast<char>(f.flags));
      }
      ruled_byte = _mm512_test_epi8_mask(flags, byte(kFormSingle));
      if constexpr (kWords) word_lanes = _mm512_test_epi8_mask(flags, byte(kFormWord));
    }

    // A block with no word in it (most, even where rules are words) is
    // finished by a copy of the rest built without them, which holds none
    // of their registers and asks nothing of what stands behind them.
    if (!kWords || word_lanes == 0) {
      return finish<false>(p, state, t, rules, options, w, m, m0, m1, lead, wide_alnum, half, refused, ruled_byte,
                           0, flags, extras, 0);
    }
    return finish<true>(p, state, t, rules, options, w, m, m0, m1, lead, wide_alnum, half, refused, ruled_byte,
                        word_lanes, flags, extras, extra_count);
  }

  // The rest of block_convert, once the rules' lanes are in m0 and m1:
  // the units' kinds, their decisions, the output formed and packed.
  // kHasWords: whether any lane holds a word (word_lanes); flags holds the
  // rules' lanes' BlockForm flags.
  template <bool kHasWords>
  TOLVANE_AVX512 static inline __attribute__((always_inline)) BlockDone finish(
      const uint8_t* p, unsigned state, const BlockTables& t, const RuleIndex& rules, BlockOptions options,
      uint8_t*& w, UnitMasks m, __m512i m0, __m512i m1, uint64_t lead, uint64_t wide_alnum, uint64_t half,
      uint64_t refused, uint64_t ruled_byte, uint64_t word_lanes, __m512i flags, Extra* extras,
      unsigned extra_count) {
    // What the words leave behind their last units.
    uint64_t alnum_last = 0, double_last = 0, katakana_last = 0, voiced_last = 0, semi_last = 0;
    if constexpr (kHasWords) {
      alnum_last = _mm512_test_epi8_mask(flags, byte(kFormAlnumLast));
      double_last = _mm512_test_epi8_mask(flags, byte(kFormDoubleByteLast));
      katakana_last = _mm512_test_epi8_mask(flags, byte(kFormKatakanaLast));
      voiced_last = _mm512_test_epi8_mask(flags, byte(kFormVoicedLast));
      semi_last = _mm512_test_epi8_mask(flags, byte(kFormSemiVoicedLast));
    } else {
      word_lanes = 0;
      extra_count = 0;
    }
    m.pair = (lead & ~wide_alnum & ~ruled_byte) | half;
    uint64_t symbol = m.pair & eq(m0, sjis::kSymbolLead);
    m.voiced_mark = symbol & eq(m1, sjis::kVoicedMarkTrail);
    m.semi_voiced_mark = symbol & eq(m1, sjis::kSemiVoicedMarkTrail);
    m.long_vowel = symbol & eq(m1, sjis::kLongVowelTrail);
    m.minus = symbol & eq(m1, sjis::kFullWidthMinusTrail);
    // What stands behind a word is its last unit.
    m.double_behind = (m.pair & ~word_lanes) | double_last;
    uint64_t katakana = m.pair & eq(m0, 0x83) & within(m1, 0x40, 0x96);
    __m512i marks = _mm512_permutexvar_epi8(_mm512_sub_epi8(m1, byte(0x40)), _mm512_loadu_si512(t.kana_marks));
    uint64_t low_kana = katakana & within(m1, 0x40, 0x7F) & ~word_lanes;
    m.katakana = (katakana & ~word_lanes) | katakana_last;
    m.takes_voiced = (low_kana & _mm512_test_epi8_mask(marks, byte(1))) | voiced_last;
    m.takes_semi_voiced = (low_kana & _mm512_test_epi8_mask(marks, byte(2))) | semi_last;
    // A single byte, as mapped: ASCII, a full-width letter or digit, or a
    // rule's byte (a double-byte character's first byte is none of these).
    uint64_t single = ~static_cast<uint64_t>(_mm512_movepi8_mask(m0)) & ~m.line;
    m.alnum = single & (within(m0, '0', '9') | within(_mm512_or_si512(m0, byte(0x20)), 'a', 'z'));
    m.comma = single & eq(m0, ',');
    m.hyphen = single & eq(m0, '-');
    m.space = single & eq(m0, ' ');
    m.alnum_behind = (m.alnum & ~word_lanes) | alnum_last;
    unsigned stop = refused != 0 ? static_cast<unsigned>(__builtin_ctzll(refused)) : 64;
    UnitDecisions d;
    if (stop == 0 || !decide_units(m, state, options, stop, &d)) return {0, state, 0, nullptr};
    uint64_t taken = stop == 64 ? ~uint64_t{0} : (uint64_t{1} << stop) - 1;

    // Each unit's output in its lane: up to two spaces, then its bytes.
    m0 = _mm512_mask_mov_epi8(m0, d.to_long_vowel, byte(sjis::kSymbolLead));
    m0 = _mm512_mask_mov_epi8(m0, d.to_hyphen, byte('-'));
    m1 = _mm512_mask_mov_epi8(m1, d.to_long_vowel, byte(sjis::kLongVowelTrail));
    // A mark merges into a word's last byte, which lies beyond its lane.
    m1 = _mm512_mask_add_epi8(m1, d.add_one & ~word_lanes, m1, byte(1));
    m1 = _mm512_mask_add_epi8(m1, d.add_two & ~word_lanes, m1, byte(2));
    uint64_t spaced = d.comma_space | d.ascii_space;
    uint64_t two_spaces = d.comma_space & d.ascii_space;
    uint64_t one_space = spaced & ~two_spaces;
    __m512i out0 = _mm512_mask_mov_epi8(m0, spaced, byte(' '));
    __m512i out1 = _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(m1, one_space, m0), two_spaces, byte(' '));
    __m512i out2 = _mm512_mask_mov_epi8(m1, two_spaces, m0);
    __m512i count = _mm512_maskz_mov_epi8(m.unit & ~d.merged & taken, byte(1));
    count = _mm512_mask_add_epi8(count, d.two_bytes & ~d.merged & taken, count, byte(1));
    count = _mm512_mask_add_epi8(count, d.comma_space & taken, count, byte(1));
    count = _mm512_mask_add_epi8(count, d.ascii_space & taken, count, byte(1));
    if (d.first_merge != 0) w[-1] = static_cast<uint8_t>(w[-1] + d.first_merge);
    // The words' bytes beyond two in their trail bytes' lanes; a word of
    // ASCII counts its second byte in its lane, a double-byte character's
    // comes with it.
    if ((word_lanes & taken) != 0) {
      uint64_t trail_lanes = (word_lanes & taken) << 1;
      // The words' bytes 2-5 and their count, looked up again here rather
      // than with the other rules' lanes: a block with no word then holds
      // five registers fewer. Nothing for the last lane, whose trail byte
      // lies behind the block.
      __m512i trail0 = _mm512_setzero_si512(), trail1 = trail0, trail2 = trail0, trail3 = trail0;
      __m512i trail_counts = trail0;
      for (uint64_t lanes = word_lanes & taken & ~(uint64_t{1} << 63); lanes != 0; lanes &= lanes - 1) {
        unsigned i = static_cast<unsigned>(__builtin_ctzll(lanes));
        const BlockForm& f = rules.block_form(p[i], p[i + 1]);
        uint64_t trail = uint64_t{2} << i;
        trail_counts = _mm512_mask_set1_epi8(trail_counts, trail, static_cast<char>(f.trail_count));
        trail0 = _mm512_mask_set1_epi8(trail0, trail, static_cast<char>(f.trail[0]));
        trail1 = _mm512_mask_set1_epi8(trail1, trail, static_cast<char>(f.trail[1]));
        trail2 = _mm512_mask_set1_epi8(trail2, trail, static_cast<char>(f.trail[2]));
        trail3 = _mm512_mask_set1_epi8(trail3, trail, static_cast<char>(f.trail[3]));
      }
      count = _mm512_mask_add_epi8(count, ruled_byte & word_lanes & taken, count, byte(1));
      count = _mm512_add_epi8(count, _mm512_maskz_mov_epi8(trail_lanes, trail_counts));
      uint64_t word_merges = (d.add_one | d.add_two) & word_lanes & taken;
      // A mark merges into a word's last byte, which lies beyond its lane.
      for (; word_merges != 0; word_merges &= word_merges - 1) {
        unsigned i = static_cast<unsigned>(__builtin_ctzll(word_merges));
        char add = static_cast<char>(((d.add_one >> i) & 1) ? 1 : 2);
        unsigned length = rules.block_form(p[i], p[i + 1]).length;
        uint64_t trail = uint64_t{1} << (i + 1);
        if (length > 6 || i == 63) {
          for (unsigned e = 0; e < extra_count; ++e) {
            if (extras[e].behind_lane == (i == 63 ? 63 : i + 1)) extras[e].add = static_cast<unsigned>(add);
          }
        } else if (length == 3) {
          trail0 = _mm512_mask_add_epi8(trail0, trail, trail0, byte(add));
        } else if (length == 4) {
          trail1 = _mm512_mask_add_epi8(trail1, trail, trail1, byte(add));
        } else if (length == 5) {
          trail2 = _mm512_mask_add_epi8(trail2, trail, trail2, byte(add));
        } else {
          trail3 = _mm512_mask_add_epi8(trail3, trail, trail3, byte(add));
        }
      }
      out0 = _mm512_mask_mov_epi8(out0, trail_lanes, trail0);
      out1 = _mm512_mask_mov_epi8(out1, trail_lanes, trail1);
      out2 = _mm512_mask_mov_epi8(out2, trail_lanes, trail2);
      m1 = _mm512_mask_mov_epi8(m1, trail_lanes, trail3);
    }

    // The four bytes of each lane side by side, sixteen lanes a register,
    // each packed to its count.
    alignas(64) static constexpr uint8_t kPairs[64] = {
        0, 64, 1, 65, 2, 66, 3, 67, 4, 68, 5, 69, 6, 70, 7, 71, 8, 72, 9, 73, 10, 74, 11, 75,
        12, 76, 13, 77, 14, 78, 15, 79, 16, 80, 17, 81, 18, 82, 19, 83, 20, 84, 21, 85, 22, 86, 23, 87,
        24, 88, 25, 89, 26, 90, 27, 91, 28, 92, 29, 93, 30, 94, 31, 95};
    alignas(64) static constexpr uint16_t kQuads[32] = {0,  32, 1,  33, 2,  34, 3,  35, 4,  36, 5,
                                                        37, 6,  38, 7,  39, 8,  40, 9,  41, 10, 42,
                                                        11, 43, 12, 44, 13, 45, 14, 46, 15, 47};
    alignas(64) static constexpr uint8_t kFourEach[64] = {
        0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
        5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
        11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
    const __m512i pairs = _mm512_load_si512(kPairs);
    const __m512i quads = _mm512_load_si512(kQuads);
    const __m512i four_each = _mm512_load_si512(kFourEach);
    const __m512i position = _mm512_set1_epi32(0x03020100);
    __m512i low01 = _mm512_permutex2var_epi8(out0, pairs, out1);
    __m512i high01 = _mm512_permutex2var_epi8(out0, _mm512_add_epi8(pairs, byte(32)), out1);
    __m512i low23 = _mm512_permutex2var_epi8(out2, pairs, m1);
    __m512i high23 = _mm512_permutex2var_epi8(out2, _mm512_add_epi8(pairs, byte(32)), m1);
    const __m512i sixteen = _mm512_set1_epi16(16);
    __m512i words[4] = {_mm512_permutex2var_epi16(low01, quads, low23),
                        _mm512_permutex2var_epi16(low01, _mm512_add_epi16(quads, sixteen), low23),
                        _mm512_permutex2var_epi16(high01, quads, high23),
                        _mm512_permutex2var_epi16(high01, _mm512_add_epi16(quads, sixteen), high23)};
    uint64_t lines = m.line & m.unit & taken;
    unsigned line_end = lines != 0 ? 64 - static_cast<unsigned>(__builtin_clzll(lines)) : 0;
    uint64_t to_line = line_end == 64 ? ~uint64_t{0} : (uint64_t{1} << line_end) - 1;
    uint64_t keep[4];
    size_t line_bytes = 0;
    for (int k = 0; k < 4; ++k) {
      __m512i counts = _mm512_permutexvar_epi8(_mm512_add_epi8(four_each, byte(16 * k)), count);
      keep[k] = _mm512_cmplt_epu8_mask(position, counts);
      uint64_t to_line_lanes = _pdep_u64((to_line >> (16 * k)) & 0xFFFF, 0x1111111111111111u) * 0xF;
      line_bytes += static_cast<size_t>(__builtin_popcountll(keep[k] & to_line_lanes));
    }
    for (unsigned e = 0; e < extra_count; ++e) {
      line_bytes += extras[e].behind_lane < line_end ? extras[e].length : 0;
    }
    uint8_t* line_out = w + line_bytes;
    if (extra_count == 0) {
      for (int k = 0; k < 4; ++k) {
        _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(keep[k], words[k]));
        w += __builtin_popcountll(keep[k]);
      }
      unsigned consumed = stop == 64 ? 64 + static_cast<unsigned>(lead >> 63) : stop;
      return {consumed, d.state_behind, line_end, line_out};
    }
    // A group of sixteen lanes with words' bytes behind some of them is
    // packed in parts, the bytes copied in between.
    unsigned e = 0;
    for (unsigned k = 0; k < 4; ++k) {
      uint64_t rest = keep[k];
      for (; e < extra_count && extras[e].behind_lane < 16 * (k + 1); ++e) {
        unsigned in_group = extras[e].behind_lane - 16 * k;
        uint64_t part = rest & (in_group == 15 ? ~uint64_t{0} : (uint64_t{1} << (4 * in_group + 4)) - 1);
        _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(part, words[k]));
        w += __builtin_popcountll(part);
        rest &= ~part;
        std::memcpy(w, extras[e].bytes, kMostExtraOfOne);
        w += extras[e].length;
        w[-1] = static_cast<uint8_t>(w[-1] + extras[e].add);
      }
      _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(rest, words[k]));
      w += __builtin_popcountll(rest);
    }
    unsigned consumed = stop == 64 ? 64 + static_cast<unsigned>(lead >> 63) : stop;
    return {consumed, d.state_behind, line_end, line_out};
  }
};

using Avx512BlockScan = Avx512BlockScanOf<true>;

}  // namespace one_pass
}  // namespace tolvane
