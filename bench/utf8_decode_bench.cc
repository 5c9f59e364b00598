// The UTF-8 decoder alone on a file: how fast the plain characters, those
// that CP932 holds, are turned into Shift-JIS, line by line as the
// converter asks for them, with nothing around it. Run by hand:
//   utf8_decode_bench FILE [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include <algorithm>

#include "utf8_decoder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: utf8_decode_bench FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  tolvane::Utf8Decoder decoder;
  std::vector<uint8_t> out(1024);
  std::vector<double> seconds;
  size_t total = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const uint8_t* p = input.data();
    const uint8_t* end = p + input.size();
    total = 0;
    while (p < end) {
      size_t written;
      size_t taken = decoder.decode_plain(p, static_cast<size_t>(end - p), out.data(), out.size(), &written);
      // What it stops at (a character outside CP932, or ill-formed bytes)
      // is stepped over here.
      p += taken == 0 ? 1 : taken;
      total += written;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  double median = seconds[seconds.size() / 2];
  std::printf("%zu bytes in, %zu out, median %.4f s, %.1f MB/s\n", input.size(), total, median,
              static_cast<double>(input.size()) / 1048576 / median);
  return 0;
}
