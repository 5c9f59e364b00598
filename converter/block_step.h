// The one pass's block step: a block of 64 bytes of mixed text (ASCII,
// kanji, kana, full-width letters and digits, commas, line ends) converted
// at once, with no jump on what its units are. The wide code sorts the
// bytes into bit masks, one bit a byte, and finds from those the state
// before every unit and what each unit turns into, on all 64 at once, as the
// pass's own steps would decide them one by one; the masks, the decisions
// and the tables it looks bytes up in are these.
#pragma once

#include <cstdint>

#include "rule_index.h"

namespace tolvane {
namespace one_pass {

// The pass's state between units as bits: the shaping's state (behind a
// letter or digit, behind a double-byte character, or neither), a comma
// pending, behind a katakana, and which marks the character before takes.
constexpr unsigned kBehindAlnum = 1;
constexpr unsigned kBehindDoubleByte = 2;
constexpr unsigned kCommaPending = 4;
constexpr unsigned kBehindKatakana = 8;
constexpr unsigned kBeforeTakesVoiced = 16;
constexpr unsigned kBeforeTakesSemiVoiced = 32;

/// The most bytes of words (block_form.h) that go out behind the lanes,
/// for one word (they are copied in one 32-byte store) and for a block.
constexpr unsigned kMostExtraOfOne = 32;
constexpr unsigned kMostExtraBytes = 128;

/// The shaping options as the block step takes them.
struct BlockOptions {
  bool inference, ascii_space, comma_space;
};

/// What the bytes of a block are, bit i for byte i. A unit is a single byte
/// or a double-byte character (bit at its lead byte); the kinds below count
/// only where a unit begins, and those of a double-byte character are of
/// the character as mapped (a half-width kana widened).
struct UnitMasks {
  uint64_t unit;         // where a unit begins
  uint64_t trail;        // the trail byte of a double-byte character
  uint64_t dropped;      // the CR of a CR LF, which the reading drops
  uint64_t pair;         // a double-byte character (a full-width letter or digit is none)
  uint64_t double_behind;  // one that leaves a double-byte character behind it
  uint64_t alnum;        // an ASCII letter or digit, or a full-width one
  uint64_t alnum_behind; // one that leaves a letter or digit behind it
  uint64_t comma, hyphen, space, line;
  uint64_t katakana;
  uint64_t takes_voiced, takes_semi_voiced;  // a katakana that takes the mark
  uint64_t long_vowel, minus, voiced_mark, semi_voiced_mark;
};

/// The state in every lane, one plane a bit.
struct LaneStates {
  uint64_t alnum, double_byte, comma, katakana, voiced, semi_voiced;
};

/// What each unit becomes.
struct UnitDecisions {
  uint64_t comma_space;   // a space before it settles a pending comma
  uint64_t ascii_space;   // a space between ASCII and a double-byte character
  uint64_t to_long_vowel; // a hyphen or minus behind a katakana: ー
  uint64_t to_hyphen;     // ー behind a letter or digit: '-'
  uint64_t two_bytes;     // it goes out as two bytes (with no spaces)
  uint64_t merged;        // a mark merged into the kana before: nothing goes out
  uint64_t add_one, add_two;  // the kana's last byte, where a mark merges into it
  unsigned first_merge;   // what the mark at lane 0 adds to the byte before the block
  unsigned state_behind;  // the state behind the last unit decided
};

/// A character before that takes the marks of `bits`: the pass asks nothing
/// else of it (ハ takes both, カ the voiced one).
inline unsigned before_of_marks(unsigned bits) {
  return (bits & kBeforeTakesSemiVoiced) ? 0x836E : (bits & kBeforeTakesVoiced) ? 0x834A : 0;
}

/// What the wide code looks bytes up in.
struct BlockTables {
  // The two bytes of the full-width character for each half-width byte
  // 0xA0-0xDF, as the mapping has them.
  uint8_t half_lead[64];
  uint8_t half_trail[64];
  // For each katakana trail byte 0x40-0x7F: bit 0 where it takes the
  // voiced mark, bit 1 where it takes the semi-voiced one.
  uint8_t kana_marks[64];
};

/// The tables, built on first use.
const BlockTables& block_tables();

/// The lead bytes that rules name, each with its row of the index's bit
/// table (32 bytes, bit t & 7 of byte t >> 3 for trail byte t): with few of
/// them, the wide code looks characters up by byte permutes, one row at a
/// time, instead of gathering words from the whole table.
struct LeadRows {
  static constexpr unsigned kMost = 6;
  unsigned count;     // kMost + 1: too many for rows
  uint8_t lead[kMost];
  const uint8_t* row[kMost];
  // With two to kInTable rows, the rows one behind the other, and for each
  // lead byte b, at b & 0x7F (no two lead bytes share it), the offset of its
  // row there, or 0x80 for none: every lane's row is then found by one
  // byte permute, and its byte by another, instead of a compare, a
  // permute and a test for each row.
  static constexpr unsigned kInTable = 4;
  alignas(64) uint8_t row_at[128];
  alignas(64) uint8_t rows[32 * kInTable];
};

/// The rows of `rules` (which must outlive them).
LeadRows lead_rows_of(const RuleIndex& rules);

/// The marks bits for the character before, as the pass keeps it (its code,
/// or 0).
inline unsigned marks_of_before(const BlockTables& t, unsigned before) {
  unsigned marks = before - 0x8340 < 64 ? t.kana_marks[before - 0x8340] : 0;
  return (marks & 1 ? kBeforeTakesVoiced : 0) | (marks & 2 ? kBeforeTakesSemiVoiced : 0);
}

}  // namespace one_pass
}  // namespace tolvane
