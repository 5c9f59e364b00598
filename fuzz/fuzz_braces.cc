// Brace expansion over arbitrary arguments, with Shift-JIS and with UTF-8
// names: every word is shorter than or as long as its argument, and a refusal leaves nothing behind (the leak checker
// says so).
#include <cstdint>
#include <cstring>
#include <string>

#include "expansion.h"
#include "fuzz_support.h"
#include "patterns.h"

namespace {

void check(const std::string& argument, tolvane::Charset charset) {
  char** words = nullptr;
  if (tolvane::Fault fault = tolvane::brace_words(argument.c_str(), &words, charset)) {
    fuzz::require(words == nullptr, "a refusal hands out no words");
    fuzz::require(fault->shift_jis[0] != 0, "a refusal says why");
    return;
  }
  for (char** w = words; *w != nullptr; ++w) {
    fuzz::require(std::strlen(*w) <= argument.size(), "a word is no longer than its argument");
  }
  tolvane::free_expansion(words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string argument;
  argument.assign(reinterpret_cast<const char*>(data), size);
  argument.resize(std::strlen(argument.c_str()));
  // As the argument of a Shift-JIS system and of a UTF-8 one.
  check(argument, tolvane::Charset::shift_jis);
  check(argument, tolvane::Charset::utf8);
  return 0;
}
