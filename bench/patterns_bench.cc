// Times the matcher on patterns that make a plain backtracking matcher take
// exponential time, against the longest names directories hold.
#include <chrono>
#include <cstdio>
#include <string>

#include "patterns.h"

namespace {

void measure(const char* label, const std::string& source, const std::string& name) {
  std::string compiled(source.size() + 2, '\0');
  size_t size = 0;
  // A pattern that fails to compile prints no row, so a label absent from the output was rejected
  // here.
  if (tolvane::compile_pattern(source.c_str(), &compiled[0], &size) != nullptr) return;
  tolvane::upcase_pattern(&compiled[0], size);
  const int runs = 100;
  bool result = false;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) tolvane::match_pattern(name.c_str(), compiled.c_str(), size, &result);
  std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  // The elapsed time spans all 100 runs, so a total of 2500 us prints as 25.0.
  std::printf("%-40s %s  %10.1f us per match\n", label, result ? "match   " : "no match", took.count() / runs);
}

}  // namespace

int main() {
  // The name holds no b, so patterns ending in b must fail, and plain backtracking would first try
  // every split among the stars.
  const std::string a255(255, 'a');
  measure("*a*a*a*a*a*a*a*a*b, 255 x a", "*a*a*a*a*a*a*a*a*b", a255);
  std::string many;
  for (int i = 0; i < 60; ++i) many += "*a";
  measure("(*a) x 60 then b, 255 x a", many + "b", a255);
  std::string stars(126, '*');
  measure("126 x * then b, 255 x a", stars + "b", a255);
  // 251 + 4 bytes again make 255, but this ordinary pattern matches, unlike the three above.
  measure("*.txt, 255-byte name", "*.txt", std::string(251, 'x') + ".txt");
  return 0;
}
