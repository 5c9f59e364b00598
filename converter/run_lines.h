// What a run scanner that takes line ends inside a run of double-byte
// characters needs to know, and what it tells the pass back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {
namespace one_pass {

/// Where such a scanner took its last line end: the input offset behind it
/// from where the run began (0 when it took none) and the output position
/// behind the CR LF it wrote for it.
struct TakenLine {
  size_t in;
  uint8_t* out;
};

/// What it must keep to take a line end as the pass would: the output may
/// not have passed w_limit where it writes the CR LF, and the piece behind
/// the line end holds at most piece_max bytes, and no byte past to_end (the
/// end of the input, counted from where the run began).
struct LineRoom {
  const uint8_t* w_limit;
  size_t to_end;
  size_t piece_max;
};

}  // namespace one_pass
}  // namespace tolvane
