// UTF-8 text decoded 64 bytes at a time, where the processor has the wide
// compares for it: a block of ASCII and three-byte characters (the bulk of
// Japanese text) is classified at once and its characters are looked up
// without a branch apiece. The plain decoder does everything else.
#pragma once

#include <cstdint>

#include "wide_compare.h"

namespace tolvane {

/// How many bytes a block decoder takes at a time, and how many it reads.
constexpr int kUtf8Block = 64;
constexpr int kUtf8BlockReach = kUtf8Block + 2;
/// The room in the output that a block decoder wants for a block.
constexpr int kUtf8BlockRoom = 2 * kUtf8Block + 2;

/// Decodes whole blocks from *p (up to `end`) into *w (up to `w_end`) while
/// each holds only ASCII and well-formed three-byte characters led by
/// E1-EC or EE-EF, all of them in `codes` (the decoder's table: the bytes of
/// each code point's canonical CP932 code in writing order, 0xFFFF for none,
/// a single byte for ASCII and for U+FF61-U+FF9F alone among these). Stops
/// behind the first line feed, before anything else, and where fewer than
/// kUtf8BlockRoom bytes of room are left; fewer than kUtf8BlockReach
/// bytes at the end are taken as one more block of their own. A block
/// holding a character outside `codes` is left whole. Moves *p and *w
/// past what it decoded, *p always to a character's start, and returns true
/// when it took a line feed. Bytes past the final *w may be written too, but
/// none at or past `w_end`.
using Utf8BlockDecoder = bool (*)(const uint8_t** p, const uint8_t* end, const uint16_t* codes,
                                  uint8_t** w, uint8_t* w_end);

/// The block decoder of `path`, or null where it has none (then the plain
/// decoder takes everything). For the AVX2 path, where the processor has
/// AVX-512 too, the AVX-512 one unless a test turned it off. `codes` must
/// have one entry more than the code points, which the AVX-512 one reads.
Utf8BlockDecoder utf8_block_decoder(WidePath path);

/// For tests: whether utf8_block_decoder() gives the AVX-512 decoder where
/// it can (on unless turned off), so that the AVX2 one is compared too.
/// Call it only while no decoder is made.
void force_utf8_avx512_blocks(bool on);

/// The AVX-512 block decoder; only where utf8_avx512_available().
bool decode_utf8_blocks_avx512(const uint8_t** p, const uint8_t* end, const uint16_t* codes,
                               uint8_t** w, uint8_t* w_end);

}  // namespace tolvane
