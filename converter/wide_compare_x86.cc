// The paths of an x86-64 build: plain loops, SSE2 (always there) and AVX2
// (where the processor has it, asked once).
#include "wide_compare.h"

namespace tolvane {

const uint8_t* convert_pieces_portable(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                       uint8_t*);
const uint8_t* convert_pieces_sse2(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                   uint8_t*);
const uint8_t* convert_pieces_avx2(const uint8_t*, const uint8_t*, const PassContext&, uint8_t**,
                                   uint8_t*);

namespace {

bool has_avx2() {
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return answer;
}

WidePath forced = WidePath::portable;
bool is_forced = false;

}  // namespace

bool wide_path_available(WidePath path) { return path != WidePath::avx2 || has_avx2(); }

WidePath chosen_wide_path() {
  if (is_forced) return forced;
  return has_avx2() ? WidePath::avx2 : WidePath::sse2;
}

void force_wide_path(WidePath path) {
  forced = path;
  is_forced = true;
}

PassFunction pass_for(WidePath path) {
  switch (path) {
    case WidePath::portable: return convert_pieces_portable;
    case WidePath::sse2: return convert_pieces_sse2;
    case WidePath::avx2: return has_avx2() ? convert_pieces_avx2 : nullptr;
  }
  return nullptr;
}

}  // namespace tolvane
