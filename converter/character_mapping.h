// The first stage of a line's conversion: full-width Latin letters and digits
// to ASCII, half-width katakana to full-width characters, and the definition
// file's rules for every other double-byte character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion_rule.h"
#include "rule_index.h"

namespace tolvane {

/// The most bytes map_line can write for an input of `size` bytes: a rule may
/// turn every two-byte character into kMaxReplacement bytes, and a single
/// byte grows to two at most.
constexpr size_t mapped_size_bound(size_t size) {
  return size / 2 * kMaxReplacement + size % 2 * 2;
}

/// The two bytes that stand in for each half-width byte 0xA0-0xDF.
extern const uint8_t half_width_kana_table[64][2];

/// Maps `size` bytes of `line` into `out`, which must hold
/// mapped_size_bound(size) bytes, and returns the mapped length. Bytes from
/// 0x80 up, except 0xA0-0xDF, are lead bytes and take the next byte along,
/// whatever it is; a lead byte that ends the piece is copied unchanged.
size_t map_line(const uint8_t* line, size_t size, const RuleIndex& rules, uint8_t* out);

}  // namespace tolvane
