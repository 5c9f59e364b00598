// Brace expansion over arbitrary arguments: every word is shorter than or as
// long as its argument, and an error is a clean fatal stop.
#include <cstdint>
#include <cstring>
#include <string>

#include "expansion.h"
#include "fuzz_support.h"
#include "patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string argument;
  argument.assign(reinterpret_cast<const char*>(data), size);
  argument.resize(std::strlen(argument.c_str()));
  tolvane::set_fatal_handler(fuzz::jump_out_of_fatal_error);
  if (setjmp(fuzz::fatal_jump) != 0) {
    tolvane::abandon_expansion();
    return 0;
  }
  char** words = tolvane::brace_words(argument.c_str());
  for (char** w = words; *w != nullptr; ++w) {
    fuzz::require(std::strlen(*w) <= argument.size(), "a word is no longer than its argument");
  }
  tolvane::free_expansion(words);
  return 0;
}
