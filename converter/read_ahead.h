// Text read in place from the file cache (a view of the input file) comes
// from memory, not from a buffer a read has just filled. The processor
// fetches ahead by itself only while each load's address is known early;
// the loops leave and come back at every line end and replaced character,
// so they ask for the bytes they will need a little ahead themselves. For
// bytes already at hand it costs one instruction a block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

constexpr ptrdiff_t kReadAhead = 2048;

// Always inline: a call would cost the loops their vector registers.
__attribute__((always_inline)) inline void read_ahead(const uint8_t* p) {
  __builtin_prefetch(p + kReadAhead);
}

}  // namespace tolvane
