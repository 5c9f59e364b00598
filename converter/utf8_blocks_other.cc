// A build for a processor without the blocks' wide compares: the plain
// decoder takes everything, and the UTF-8 output's blocks go one character
// at a time.
#include "utf8_block.h"
#include "utf8_blocks.h"

namespace tolvane {

Utf8BlockDecoder utf8_block_decoder(WidePath) { return nullptr; }

void force_utf8_avx512_blocks(bool) {}

bool decode_utf8_blocks_avx512(const uint8_t**, const uint8_t*, const uint16_t*, uint8_t**, uint8_t*) {
  return false;
}

size_t encode_utf8_block_avx512(const Utf8Forms& forms, const uint8_t* in, const ByteMasks& masks,
                                uint8_t** out, bool* ok) {
  return encode_utf8_block(forms, in, masks, out, ok);
}

uint8_t* line_feed_flags_avx512(const uint8_t* p, size_t size, uint8_t before, uint8_t* flags) {
  return line_feed_flags(p, size, before, flags);
}

ByteMasks byte_masks_avx512(const uint8_t* p) { return byte_masks_portable(p); }

bool utf8_avx512_available() { return false; }

}  // namespace tolvane
