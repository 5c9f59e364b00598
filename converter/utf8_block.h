// Shift-JIS text written as UTF-8 a block of 64 bytes at a time: the masks
// of the block tell where its characters begin, so that their lookups do not
// wait for one another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_masks.h"
#include "utf8_forms.h"

namespace tolvane {

/// Writes the characters that begin in the block at `in` (which begins a
/// character; `masks` are its masks) at *out, each line feed as the line end
/// of `forms` (a CR before it going with it), and returns how many bytes
/// they span: 64, or 65 where a lead byte at the end takes the byte behind
/// the block. Reads 65 bytes; writes up to 256 bytes, more than the
/// characters take. Sets *out to the end of what was written and *ok to
/// true when all of them have a form; else sets *ok to false and leaves
/// *out as it was, for the caller to write those bytes one character at a
/// time.
size_t encode_utf8_block(const Utf8Forms& forms, const uint8_t* in, const ByteMasks& masks,
                         uint8_t** out, bool* ok);

}  // namespace tolvane
