// The three stages of a line's conversion, run over one piece of input: the
// mapping, the voicing-mark merge and the output shaping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "character_mapping.h"
#include "options.h"
#include "output_shaping.h"
#include "rule_index.h"
#include "text_stream.h"

namespace tolvane {

/// Room that convert_piece and convert_stream need in `work`.
constexpr size_t kPieceWorkSize = mapped_size_bound(kMaxPiece);
/// A shaped byte with the CR of its line feed is still at most two bytes for
/// each mapped byte.
constexpr size_t converted_size_bound(size_t size) {
  return shaped_size_bound(mapped_size_bound(size));
}

/// Writes to `out` what write_shaped_line writes for the line that map_line
/// and then merge_voicing_marks make of `piece`, each line feed as CR LF as
/// the output stream sends it, and returns the end of it. `piece` is one
/// piece as TextReader::next_piece() hands it out (CR LF read as LF); `work`
/// holds kPieceWorkSize bytes and `out` converted_size_bound(size).
uint8_t* convert_piece(const uint8_t* piece, size_t size, const RuleIndex& rules,
                       const ConverterOptions& options, uint8_t* work, uint8_t* out);

/// Converts `in` piece by piece into `out` until the end of the input or a
/// failed write; the caller looks at both streams' errors afterwards. `work`
/// holds kPieceWorkSize bytes. Nothing but the arguments is touched, so
/// conversions may run side by side on separate arguments.
void convert_stream(TextReader& in, TextWriter& out, const RuleIndex& rules,
                    const ConverterOptions& options, uint8_t* work);

}  // namespace tolvane
