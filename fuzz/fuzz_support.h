// What the fuzz targets share: surviving fatal_error() and checking
// properties with a message that says which one broke.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

/// Jump buffer and message of the last fatal error taken over.
inline std::jmp_buf fatal_jump;
inline const char* fatal_message = nullptr;

inline void jump_out_of_fatal_error(const char* message) {
  fatal_message = message;
  std::longjmp(fatal_jump, 1);
}

/// Aborts (so the fuzzer keeps the input) when a property does not hold.
inline void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

}  // namespace fuzz
