// The last stage: spaces between ASCII letters or digits and double-byte
// text, a space after each comma, the repair of mistyped long-vowel marks and
// hyphens, and carriage returns dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options.h"

namespace tolvane {

/// The most bytes write_shaped_line can write for `size` bytes of line.
constexpr size_t shaped_size_bound(size_t size) { return 2 * size; }

/// Shapes `size` bytes of `line` into `out`, which must hold
/// shaped_size_bound(size) bytes, and returns the end of what was written.
/// Lead bytes here are those of sjis::is_lead_byte (another test than the
/// other stages'); one that ends the piece starts the character the cut
/// split: the space rule applies before it, it is written, and the call ends.
/// The line itself is not changed; each call starts afresh.
uint8_t* write_shaped_line(const uint8_t* line, size_t size, const ConverterOptions& options,
                           uint8_t* out);

}  // namespace tolvane
