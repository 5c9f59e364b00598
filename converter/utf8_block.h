// Shift-JIS text written as UTF-8 a block of 64 bytes at a time: the masks
// of the block tell where its characters begin, so that their lookups do not
// wait for one another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

/// A block of ASCII without a line end is copied as it is: true when it
/// was, *out moved past it and *ok set.
inline bool copy_ascii_block(const uint8_t* in, const ByteMasks& masks, uint8_t** out, bool* ok) {
  if (masks.high != 0 || masks.line != 0 || (in[63] == '\r' && in[64] == '\n')) return false;
  std::memcpy(*out, in, 64);
  *out += 64;
  *ok = true;
  return true;
}

/// The same with AVX-512: the forms of 16 characters gathered at once and
/// packed by one byte compress. Writes up to 256 bytes too. Call it only
/// where utf8_avx512_available() says so.
size_t encode_utf8_block_avx512(const Utf8Forms& forms, const uint8_t* in, const ByteMasks& masks,
                                uint8_t** out, bool* ok);

/// The masks of ByteMasks with AVX-512 compares, for that path.
ByteMasks byte_masks_avx512(const uint8_t* p);

/// line_feed_flags() with AVX-512: one compress writes a block's flags.
/// Only where utf8_avx512_available(); writes up to 64 bytes beyond the
/// flags.
uint8_t* line_feed_flags_avx512(const uint8_t* p, size_t size, uint8_t before, uint8_t* flags);

/// True when this build holds the AVX-512 forms of the UTF-8 blocks and this
/// processor can run them (AVX-512 with the byte permutes and compresses,
/// and the bit instructions; asked once).
bool utf8_avx512_available();

/// The lead bytes that begin a character, of a block that begins one, from
/// the mask of the bytes in the lead range: a byte that is not a lead byte
/// ends every character it is in, so each run of lead bytes begins a
/// character, and in it every other byte is a lead byte, the rest their
/// trail bytes. Adding each run's first bit where it stands at an even
/// place clears that run (the carry runs through it to the byte behind,
/// never a lead byte), which leaves the runs that begin at odd places.
inline uint64_t leading_bytes(uint64_t lead) {
  constexpr uint64_t kEvenBits = 0x5555555555555555ull;
  uint64_t starts = lead & ~(lead << 1);
  uint64_t odd_runs = (lead + (starts & kEvenBits)) & lead;
  uint64_t even_runs = lead & ~odd_runs;
  return (even_runs & kEvenBits) | (odd_runs & ~kEvenBits);
}

}  // namespace tolvane
