/*
 * Builds what the wide code looks bytes up in: fixed kana tables shared by all callers, and rows
 * picked out of one rule index's bit table.
 */
#include "block_step.h"

#include <cstring>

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

}  // namespace

LeadRows lead_rows_of(const RuleIndex& rules) {
  LeadRows rows{};
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!sjis::is_lead_byte(static_cast<uint8_t>(lead)) || !rules.has_rules(static_cast<uint8_t>(lead))) continue;
    // A seventh lead byte with rules makes the count 7, which sends block_convert to gathers from
    // the whole bit table.
    if (rows.count == LeadRows::kMost) {
      rows.count = LeadRows::kMost + 1;
      break;
    }
    rows.lead[rows.count] = static_cast<uint8_t>(lead);
    rows.row[rows.count++] = rules.rule_bits() + lead * 32;
  }
  // The top bit means no row: real offsets reach at most 32 * 3 = 96, so they leave it clear.
  std::memset(rows.row_at, 0x80, sizeof rows.row_at);
  if (rows.count >= 2 && rows.count <= LeadRows::kInTable) {
    for (unsigned k = 0; k < rows.count; ++k) {
      rows.row_at[rows.lead[k] & 0x7F] = static_cast<uint8_t>(32 * k);
      std::memcpy(rows.rows + 32 * k, rows.row[k], 32);
    }
  }
  return rows;
}

const BlockTables& block_tables() {
  static const BlockTables tables = build();
  return tables;
}

}  // namespace one_pass
}  // namespace tolvane
