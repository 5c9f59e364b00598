// Which form of the one-pass conversion runs: wide compares over the runs
// that need nothing but copying (SSE2, or AVX2 where the processor has it),
// or plain byte loops for any processor. All forms write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options.h"
#include "rule_index.h"

namespace tolvane {

enum class WidePath { portable, sse2, avx2 };

/// True when this build holds the path and this processor can run it.
bool wide_path_available(WidePath path);

/// The path conversions take: the widest available, unless a test forced one.
WidePath chosen_wide_path();

/// For tests: makes every later conversion take `path`, which must be
/// available. Call it only while no conversion runs.
void force_wide_path(WidePath path);

/// Facts of the rule set that the run loops look up per byte instead of per
/// character: which lead bytes any rule names, as a table and as nibble
/// masks for a byte shuffle; the characters of those are then looked up in
/// the index one by one.
struct RunFilter {
  const RuleIndex* rules = nullptr;
  uint8_t has_rules[256] = {};
  /// Bit (high nibble - 8) set where some lead byte 0x80-0xFF with this low
  /// nibble has rules.
  uint8_t rules_by_low_nibble[16] = {};
  /// Some lead byte that a run of plain pairs may hold has rules.
  bool any = false;
};

/// What a pass over pieces needs besides the bytes; read only, so that
/// several passes may share one.
struct PassContext {
  const RuleIndex* rules;
  ConverterOptions options;
  RunFilter filter;
  uint8_t* work;  // kPieceWorkSize bytes for pieces the stages convert one by one
};

/// Fills the filter from the index.
void build_run_filter(const RuleIndex& rules, RunFilter* filter);

/// Converts the pieces of [p, end), which begins and ends at piece
/// boundaries, writing at *w. Stops early, at a piece boundary, once *w has
/// passed `w_limit` (which must leave converted_size_bound(kMaxPiece) + 64
/// bytes of room behind it); returns where it stopped, *w at the end of the
/// output.
using PassFunction = const uint8_t* (*)(const uint8_t* p, const uint8_t* end,
                                        const PassContext& context, uint8_t** w,
                                        uint8_t* w_limit);

/// The pass of each path; null for a path this build lacks.
PassFunction pass_for(WidePath path);

}  // namespace tolvane
