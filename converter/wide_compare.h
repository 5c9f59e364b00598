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

/// For tests: whether the AVX2 path, where the processor has AVX-512 too,
/// converts blocks of mixed text with no jump on the text (the block step;
/// on unless turned off), so that the path is compared with and without it.
/// Call it only while no conversion runs.
void force_block_step(bool on);

/// For tests: whether that block-step path takes runs of double-byte
/// characters, where kanji have rules, in blocks of 64 bytes whose
/// replacements of any length up to three bytes take no jump (on unless
/// turned off). Call it only while no conversion runs.
void force_run_blocks(bool on);

/// What a pass over pieces needs besides the bytes; read only, so that
/// several passes may share one.
struct PassContext {
  const RuleIndex* rules;
  ConverterOptions options;
  uint8_t* work;  // kPieceWorkSize bytes for pieces the stages convert one by one
};

/// Converts the pieces of [p, end), which begins and ends at piece
/// boundaries, writing at *w. Stops early, at a piece boundary, once *w has
/// passed `w_limit` (which must leave converted_size_bound(kMaxPiece) bytes
/// of room behind it); returns where it stopped, *w at the end of the
/// output. Wide stores may write beyond the output, but never beyond the
/// room a piece may take.
using PassFunction = const uint8_t* (*)(const uint8_t* p, const uint8_t* end,
                                        const PassContext& context, uint8_t** w,
                                        uint8_t* w_limit);

/// The pass of each path; null for a path this build lacks.
PassFunction pass_for(WidePath path);

}  // namespace tolvane
