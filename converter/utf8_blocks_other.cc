// A build for a processor without the block decoder's compares: the plain
// decoder takes everything.
#include "utf8_blocks.h"

namespace tolvane {

Utf8BlockDecoder utf8_block_decoder(WidePath) { return nullptr; }

}  // namespace tolvane
