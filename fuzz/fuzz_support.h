// What the fuzz targets share: checking properties with a message that says
// which one broke.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

/// Aborts (so the fuzzer keeps the input) when a property does not hold.
inline void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

}  // namespace fuzz
