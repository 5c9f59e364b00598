// The walk over a text's blocks, the same for every width of block decoder:
// each step decodes one block, and the end of the input goes as one more
// block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf8_blocks.h"

namespace tolvane {

/// What one step of a block decoder did with its block.
struct Utf8Step {
  size_t taken;      // bytes of the block taken, all of it or up to a stop
  uint64_t carried;  // the trail bytes at the start of the next block
  bool stopped;      // ended early: behind a line feed or before what blocks do not take
  bool line_end;     // took a line feed
  bool missing;      // a character outside the table: nothing of the block counts
};

/// What a step did with its block, from its masks: the bytes before the
/// first stop are taken, a line feed among them ends the line, and a block
/// taken whole carries the trail bytes of a character it began at its end.
inline Utf8Step step_result(uint64_t stop, uint64_t line_feed, uint64_t taken, uint64_t whole, bool missing) {
  Utf8Step s;
  s.missing = missing;
  s.stopped = stop != 0 || (line_feed >> 63) != 0;
  s.line_end = (line_feed & taken) != 0;
  s.taken = stop != 0 ? static_cast<size_t>(__builtin_ctzll(~taken)) : kUtf8Block;
  s.carried = s.stopped ? 0 : (whole >> 62 & 1) | (whole >> 63) * 3;
  return s;
}

/// One block of kUtf8Block bytes at p (kUtf8BlockReach readable, and 32
/// more in the padded tail), its first bytes `carried` trail bytes of
/// a character the last block took, decoded into *w (room for
/// kUtf8BlockRoom bytes), *w moved past it unless something is missing.
using Utf8StepFunction = Utf8Step (*)(const uint8_t* p, uint64_t carried, const uint16_t* codes,
                                      uint8_t** w);

/// The same for the last `size` bytes of the input (fewer than
/// kUtf8BlockReach), as if bytes that no block takes followed them.
using Utf8TailFunction = Utf8Step (*)(const uint8_t* p, size_t size, const uint16_t* codes,
                                      uint8_t** w);

/// A tail step made of `step`: the bytes copied in front of 0xFF bytes.
template <Utf8StepFunction step>
inline Utf8Step padded_tail_step(const uint8_t* p, size_t size, const uint16_t* codes, uint8_t** w) {
  alignas(32) uint8_t tail[kUtf8BlockReach + 32];
  std::memset(tail, 0xFF, sizeof tail);
  std::memcpy(tail, p, size);
  return step(tail, 0, codes, w);
}

/// A Utf8BlockDecoder made of `step` and `tail_step`; instantiated inside a
/// function built for the step's processor, so that it is compiled in there.
template <Utf8StepFunction step, Utf8TailFunction tail_step>
inline bool decode_utf8_blocks(const uint8_t** pp, const uint8_t* end, const uint16_t* codes,
                               uint8_t** wp, uint8_t* w_end) {
  const uint8_t* p = *pp;
  uint8_t* w = *wp;
  uint64_t carried = 0;
  bool line_end = false;
  bool stopped = false;
  while (end - p >= kUtf8BlockReach && w_end - w >= kUtf8BlockRoom) {
    Utf8Step s = step(p, carried, codes, &w);
    if (s.missing) {
      stopped = true;
      break;
    }
    p += s.taken;
    carried = s.carried;
    if (s.stopped) {
      line_end = s.line_end;
      stopped = true;
      break;
    }
  }
  // Past the trail bytes of a character the last block took.
  p += carried == 0 ? 0 : carried == 1 ? 1 : 2;
  if (!stopped && p < end && end - p < kUtf8BlockReach && w_end - w >= kUtf8BlockRoom) {
    // The end of the input, most often a line's last bytes, as one more
    // block, in front of bytes that no block takes, which stop it.
    Utf8Step s = tail_step(p, static_cast<size_t>(end - p), codes, &w);
    if (!s.missing) {
      // Whole characters only: the padding stops any that the end cut off.
      p += s.taken + (s.carried == 0 ? 0 : s.carried == 1 ? 1 : 2);
      line_end = s.line_end;
    }
  }
  *pp = p;
  *wp = w;
  return line_end;
}

}  // namespace tolvane
