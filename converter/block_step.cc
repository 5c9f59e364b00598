#include "block_step.h"

#include "character_mapping.h"
#include "sjis.h"
#include "voicing_merge.h"

namespace tolvane {
namespace one_pass {

namespace {

BlockTables build() {
  BlockTables t{};
  for (unsigned i = 0; i < 64; ++i) {
    t.half_lead[i] = half_width_kana_table[i][0];
    t.half_trail[i] = half_width_kana_table[i][1];
    unsigned code = 0x8340 + i;
    t.kana_marks[i] = static_cast<uint8_t>((takes_voiced_mark(code) ? 1 : 0) | (takes_semi_voiced_mark(code) ? 2 : 0));
  }
  return t;
}

uint64_t all_if(bool b) { return b ? ~uint64_t{0} : 0; }

// Each lane takes the state of the unit it belongs to: a trail byte that of
// its lead byte, a dropped CR that of the lane before (lane 0's: `entry`).
uint64_t filled(uint64_t x, const UnitMasks& m, uint64_t entry) {
  x = (x & ~m.trail) | ((x << 1) & m.trail);
  return (x & ~m.dropped) | (((x << 1) | entry) & m.dropped);
}

struct Planes {
  uint64_t p[6];
};

Planes planes_of(const LaneStates& s) {
  return {{s.alnum, s.double_byte, s.comma, s.katakana, s.voiced, s.semi_voiced}};
}

}  // namespace

bool decide_units(const UnitMasks& m, unsigned entry, BlockOptions options, unsigned stop,
                  UnitDecisions* out) {
  const uint64_t infer = all_if(options.inference);
  const uint64_t ascii_space = all_if(options.ascii_space);
  const uint64_t comma_space = all_if(options.comma_space);
  const uint64_t taken = stop >= 64 ? ~uint64_t{0} : (uint64_t{1} << stop) - 1;
  const uint64_t u = m.unit;
  const uint64_t at_comma = u & m.comma, at_hyphen = u & m.hyphen, at_long = u & m.long_vowel;
  const uint64_t at_voiced = u & m.voiced_mark, at_semi = u & m.semi_voiced_mark;
  const uint64_t depends = at_comma | at_hyphen | at_long | at_voiced | at_semi;
  // The state behind a unit of any other kind is its own.
  const LaneStates fixed{u & m.alnum_behind, u & m.pair & ~depends, 0, u & m.katakana,
                         u & m.takes_voiced, u & m.takes_semi_voiced};
  uint64_t e[6];
  for (int i = 0; i < 6; ++i) e[i] = (entry >> i) & 1;

  // Behind the others it depends on the state before; a round settles one
  // more of them in a row, and where none follows another, one does.
  const bool one_round = ((filled(depends, m, 0) << 1) & depends) == 0;
  LaneStates after = fixed;
  Planes before{};
  for (int round = 0;; ++round) {
    Planes a = planes_of(after);
    for (int i = 0; i < 6; ++i) before.p[i] = (filled(a.p[i], m, e[i]) << 1) | e[i];
    uint64_t ba = before.p[0], bd = before.p[1], bc = before.p[2], bk = before.p[3];
    uint64_t bv = before.p[4], bb = before.p[5];
    LaneStates now;
    now.alnum = fixed.alnum | (at_comma & ba) | (at_voiced & bv & ba) | (at_semi & bb & ba);
    now.double_byte = fixed.double_byte | (at_comma & bd) | (at_hyphen & infer & bd & bk) |
                      (at_long & ~(infer & ba)) | (at_voiced & (~bv | bd)) | (at_semi & (~bb | bd));
    now.comma = (at_comma & comma_space) | (at_voiced & bv & bc) | (at_semi & bb & bc);
    now.katakana = fixed.katakana | (at_voiced & bv & bk) | (at_semi & bb & bk);
    now.voiced = fixed.voiced;
    now.semi_voiced = fixed.semi_voiced;
    Planes n = planes_of(now);
    uint64_t changed = 0;
    for (int i = 0; i < 6; ++i) changed |= n.p[i] ^ a.p[i];
    after = now;
    if (one_round || (changed & u & taken) == 0) break;
    if (round == 7) return false;
  }
  if (one_round) {
    Planes a = planes_of(after);
    for (int i = 0; i < 6; ++i) before.p[i] = (filled(a.p[i], m, e[i]) << 1) | e[i];
  }

  uint64_t ba = before.p[0], bd = before.p[1], bc = before.p[2], bk = before.p[3];
  uint64_t bv = before.p[4], bb = before.p[5];
  uint64_t merged_voiced = at_voiced & bv & taken, merged_semi = at_semi & bb & taken;
  uint64_t merged = merged_voiced | merged_semi;
  out->merged = merged;
  out->comma_space = bc & u & ~m.space & ~merged;
  out->ascii_space = ascii_space & u & ~merged &
                     ((m.alnum & bd) | (m.pair & ba & ~(infer & at_long)));
  out->to_long_vowel = infer & bd & bk & u & (m.hyphen | m.minus);
  out->to_hyphen = infer & at_long & ba;
  out->two_bytes = u & (m.pair | m.line | out->to_long_vowel) & ~out->to_hyphen;
  // The kana a mark merges into is the unit before: one lane back, or two
  // where that lane is a trail byte.
  uint64_t v1 = merged_voiced >> 1, s1 = merged_semi >> 1;
  out->add_one = (v1 & ~m.trail) | ((v1 & m.trail) >> 1);
  out->add_two = (s1 & ~m.trail) | ((s1 & m.trail) >> 1);
  out->first_merge = (merged_voiced & 1) ? 1 : (merged_semi & 1) ? 2 : 0;
  unsigned state = 0;
  if (stop > 0) {
    Planes a = planes_of(after);
    for (int i = 0; i < 6; ++i) {
      state |= static_cast<unsigned>((filled(a.p[i], m, e[i]) >> (stop - 1)) & 1) << i;
    }
  }
  out->state_behind = state;
  return true;
}

LeadRows lead_rows_of(const RuleIndex& rules) {
  LeadRows rows{};
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!sjis::is_lead_byte(static_cast<uint8_t>(lead)) || !rules.has_rules(static_cast<uint8_t>(lead))) continue;
    if (rows.count == LeadRows::kMost) {
      rows.count = LeadRows::kMost + 1;
      break;
    }
    rows.lead[rows.count] = static_cast<uint8_t>(lead);
    rows.row[rows.count++] = rules.rule_bits() + lead * 32;
  }
  return rows;
}

const BlockTables& block_tables() {
  static const BlockTables tables = build();
  return tables;
}

}  // namespace one_pass
}  // namespace tolvane
