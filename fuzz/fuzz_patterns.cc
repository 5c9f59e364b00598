// The pattern compiler and matcher over arbitrary (pattern, name) pairs, in
// both character sets of names: the bounded matcher must agree with the
// plain recursion, refusals included.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "pattern_match_reference.h"
#include "patterns.h"

namespace {

size_t count_stars(const char* p, size_t n) {
  size_t stars = 0;
  for (size_t i = 0; i < n; ++i) stars += p[i] == tolvane::ANY_STRING;
  return stars;
}

// Compiles, upper-cases and matches one pair with names in `charset`, and
// compares with the plain recursion where it can run.
void check(const std::string& source, const std::string& name, tolvane::Charset charset) {
  char compiled[512 + 2];
  size_t length = 0;
  if (tolvane::compile_pattern(source.c_str(), compiled, &length, charset) != nullptr) return;
  fuzz::require(length <= source.size() + 1, "compiled form no longer than source + 1");
  fuzz::require(compiled[length] == 0, "compiled form is terminated");
  tolvane::upcase_pattern(compiled, length, charset);

  // The first component, as the walk would hand it over.
  size_t component = 0;
  while (component < length && compiled[component] != tolvane::kPatternSeparator) {
    component += tolvane::pattern_element_size(compiled + component, length - component, charset);
  }
  fuzz::require(component <= length, "elements stay inside the pattern");
  // The walk refuses a component of more than 127 bytes before matching.
  if (component > 127) return;
  std::string part(compiled, component);

  bool fast = false;
  tolvane::Fault fast_fault =
      tolvane::match_pattern(name.c_str(), part.c_str(), part.size(), &fast, charset);
  // The plain recursion is exponential in "*" and reads a set or range that
  // a control byte cut short past its end; compare where it can run: few
  // stars, and no control byte in the source (only those, quoted or inside
  // a set, make codes the compiler did not lay out itself).
  bool control = false;
  for (char c : source) control |= static_cast<uint8_t>(c) < 0x20;
  if (!control && std::strlen(part.c_str()) == part.size() &&
      (count_stars(part.data(), part.size()) <= 3 ||
       (count_stars(part.data(), part.size()) <= 6 && name.size() <= 24))) {
    bool slow = false;
    tolvane::Fault slow_fault =
        charset == tolvane::Charset::utf8
            ? reference::match_pattern_utf8(name.c_str(), part.c_str(), &slow)
            : reference::match_pattern(name.c_str(), part.c_str(), &slow);
    fuzz::require((fast_fault == nullptr) == (slow_fault == nullptr),
                  "same refusal as the plain recursion");
    if (fast_fault != nullptr) {
      fuzz::require(fast_fault == slow_fault, "same refusal message");
    } else {
      fuzz::require(fast == slow, "same result as the plain recursion");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments reach the compiler with at most 511 bytes; names are at most
  // 255 bytes on today's file systems.
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (nul == nullptr) return 0;
  std::string source(reinterpret_cast<const char*>(data), static_cast<size_t>(nul - data));
  std::string name(reinterpret_cast<const char*>(nul + 1), size - source.size() - 1);
  name = name.substr(0, std::strlen(name.c_str()));
  if (source.size() > 511 || name.size() > 255) return 0;

  check(source, name, tolvane::Charset::shift_jis);
  check(source, name, tolvane::Charset::utf8);
  return 0;
}
