#include "output_shaping.h"

#include "sjis.h"

namespace tolvane {

namespace {

using sjis::kLongVowelTrail;
using sjis::kSymbolLead;

enum class ShapingState { Neutral, AfterAlnum, AfterDoubleByte };

bool is_ascii_alnum(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

}  // namespace

uint8_t* write_shaped_line(const uint8_t* line, size_t size, const ConverterOptions& options,
                           uint8_t* out) {
  const bool inference = !options.opt_no_inference;
  const bool ascii_space = !options.opt_no_ascii_space;
  const bool comma_space = !options.opt_no_comma_space;
  ShapingState state = ShapingState::Neutral;
  uint8_t* w = out;
  // The code before p, taken from the line and not from what was written, so
  // that an inferred ー never makes the next hyphen look like it follows a
  // katakana. Only read in AfterDoubleByte, where two bytes always precede p.
  auto preceding_code = [line](size_t p) {
    return static_cast<unsigned>(line[p - 2]) << 8 | line[p - 1];
  };
  size_t p = 0;
  while (p < size) {
    uint8_t b = line[p];
    if (sjis::is_lead_byte(b)) {
      if (state == ShapingState::AfterAlnum) {
        if (p + 1 < size && inference && b == kSymbolLead && line[p + 1] == kLongVowelTrail) {
          *w++ = '-';
          p += 2;
          state = ShapingState::Neutral;
          continue;
        }
        if (ascii_space) *w++ = ' ';
      } else if (state == ShapingState::AfterDoubleByte && p + 1 < size && inference &&
                 b == kSymbolLead && line[p + 1] == sjis::kFullWidthMinusTrail &&
                 sjis::is_katakana(preceding_code(p))) {
        *w++ = kSymbolLead;
        *w++ = kLongVowelTrail;
        p += 2;
        continue;
      }
      *w++ = b;
      if (p + 1 == size) break;  // the piece cut this character in two
      *w++ = line[p + 1];
      p += 2;
      state = ShapingState::AfterDoubleByte;
      continue;
    }
    ++p;
    if (is_ascii_alnum(b)) {
      if (state == ShapingState::AfterDoubleByte && ascii_space) *w++ = ' ';
      *w++ = b;
      state = ShapingState::AfterAlnum;
    } else if (b == ',') {
      *w++ = ',';
      if (comma_space && !(p < size && line[p] == ' ')) *w++ = ' ';
    } else if (b == '-' && inference && state == ShapingState::AfterDoubleByte &&
               sjis::is_katakana(preceding_code(p - 1))) {
      *w++ = kSymbolLead;
      *w++ = kLongVowelTrail;
    } else if (b == '\r') {
      state = ShapingState::Neutral;
    } else {
      // A line feed, or any other single byte.
      *w++ = b;
      state = ShapingState::Neutral;
    }
  }
  return w;
}

}  // namespace tolvane
