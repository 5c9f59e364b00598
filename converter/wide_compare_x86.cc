// The paths of an x86-64 build: plain loops, SSE2 (always there) and AVX2
// (where the processor has it, asked once).
#include "wide_compare.h"

namespace tolvane {

// All five passes share the PassFunction signature, so pass_for() can hand out any of them as a
// plain pointer.
const uint8_t* convert_pieces_portable(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                       uint8_t*);
const uint8_t* convert_pieces_sse2(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                   uint8_t*);
const uint8_t* convert_pieces_avx2(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                   uint8_t*);
const uint8_t* convert_pieces_blocks(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                     uint8_t*);
const uint8_t* convert_pieces_run_blocks(const uint8_t*, const uint8_t*, const PassContext&,
                                         uint8_t**, uint8_t*);

namespace {

bool has_avx2() {
  // The static is initialised on the first call only, even with several threads calling, so later
  // calls just read the stored answer.
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return answer;
}

// The block step needs AVX-512 with the byte permutes and the byte compress.
bool has_block_step() {
  static const bool answer = [] {
    __builtin_cpu_init();
    // One missing feature turns the whole block step off, and pass_for() then falls back to the
    // plain AVX2 pass.
    return has_avx2() && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
  }();
  return answer;
}

// Means nothing until is_forced is set. These four are plain variables without a lock, which is
// why they may change only while no conversion runs.
WidePath forced = WidePath::portable;
bool is_forced = false;
bool block_step = true;
bool run_blocks = true;

}  // namespace

bool wide_path_available(WidePath path) { return path != WidePath::avx2 || has_avx2(); }

WidePath chosen_wide_path() {
  if (is_forced) return forced;
  return has_avx2() ? WidePath::avx2 : WidePath::sse2;
}

// Does not check `path`, and nothing here clears is_forced again, so the choice holds until the
// next call.
void force_wide_path(WidePath path) {
  forced = path;
  is_forced = true;
}

void force_block_step(bool on) { block_step = on; }

void force_run_blocks(bool on) { run_blocks = on; }

PassFunction pass_for(WidePath path) {
  switch (path) {
    case WidePath::portable: return convert_pieces_portable;
    case WidePath::sse2: return convert_pieces_sse2;
    case WidePath::avx2:
      if (!has_avx2()) return nullptr;
      // run_blocks counts only once the block step is on and supported: with block_step false,
      // convert_pieces_avx2 is returned whatever run_blocks says.
      if (!block_step || !has_block_step()) return convert_pieces_avx2;
      return run_blocks ? convert_pieces_run_blocks : convert_pieces_blocks;
  }
  return nullptr;
}

}  // namespace tolvane
