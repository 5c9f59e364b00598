// The floor of the benchmark: the least a converter of these files must do,
// as a bare loop. It reads large blocks, walks the Shift-JIS lead bytes,
// widens half-width katakana through a table, turns CR LF into LF and every
// LF into CR LF, and writes large blocks. Nothing else of the conversion.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "character_mapping.h"
#include "sjis.h"

namespace {

constexpr size_t kBlock = 256 * 1024;
uint8_t input[kBlock];
// Each input byte gives at most two output bytes.
uint8_t output[2 * kBlock + 2];

}  // namespace

int main(int argc, char** argv) {
  FILE* in = argc > 1 ? std::fopen(argv[1], "rb") : stdin;
  FILE* out = argc > 2 ? std::fopen(argv[2], "wb") : stdout;
  if (in == nullptr || out == nullptr) {
    std::perror("floor");
    return 1;
  }
  bool in_character = false;  // the last byte was a lead byte
  bool held_cr = false;       // the last byte was a CR, not yet written
  size_t got;
  while ((got = std::fread(input, 1, kBlock, in)) > 0) {
    uint8_t* w = output;
    for (size_t i = 0; i < got; ++i) {
      uint8_t b = input[i];
      if (in_character) {
        *w++ = b;
        in_character = false;
        continue;
      }
      if (held_cr) {
        held_cr = false;
        if (b != '\n') *w++ = '\r';
      }
      if (b == '\n') {
        *w++ = '\r';
        *w++ = '\n';
      } else if (b == '\r') {
        held_cr = true;
      } else if (b >= 0xA0 && b <= 0xDF) {
        const uint8_t* wide = tolvane::half_width_kana_table[b - 0xA0];
        *w++ = wide[0];
        *w++ = wide[1];
      } else {
        *w++ = b;
        in_character = tolvane::sjis::is_lead_byte(b);
      }
    }
    size_t n = static_cast<size_t>(w - output);
    if (std::fwrite(output, 1, n, out) != n) {
      std::perror("floor");
      return 1;
    }
  }
  if (held_cr) std::fputc('\r', out);
  if (std::ferror(in) || std::fflush(out) != 0) {
    std::perror("floor");
    return 1;
  }
  return 0;
}
