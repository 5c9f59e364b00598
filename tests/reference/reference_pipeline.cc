/*
 * Converts Shift-JIS text in pieces, each passing through three stages in a fixed order.
 * convert_text applies the DOS text rules and cuts the pieces, and convert_piece sends each
 * through mapping, voicing-mark merge and shaping. Mapping must come first: it widens half-width
 * kana to two bytes, and the merge takes a byte from 0x80 up, unless it is the last, as the start
 * of a pair. No state passes from one piece to the next, so neither a merge nor a spacing decision
 * reaches across a cut.
 */
#include "reference_pipeline.h"

#include <cstring>
#include <vector>

namespace reference {

using tolvane::ConversionRule;
using tolvane::ConverterOptions;

namespace {

// Indexed by the byte less 0xA0, so it needs an entry for each value up to 0xDF. The last two
// entries are the marks 0x814A and 0x814B that merge_voicing_marks looks for.
const uint8_t half_width_kana_table[64][2] = {
    {0x20, 0x20}, {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76}, {0x81, 0x41}, {0x81, 0x45},
    {0x83, 0x92}, {0x83, 0x40}, {0x83, 0x42}, {0x83, 0x44}, {0x83, 0x46}, {0x83, 0x48},
    {0x83, 0x83}, {0x83, 0x85}, {0x83, 0x87}, {0x83, 0x62}, {0x81, 0x5B}, {0x83, 0x41},
    {0x83, 0x43}, {0x83, 0x45}, {0x83, 0x47}, {0x83, 0x49}, {0x83, 0x4A}, {0x83, 0x4C},
    {0x83, 0x4E}, {0x83, 0x50}, {0x83, 0x52}, {0x83, 0x54}, {0x83, 0x56}, {0x83, 0x58},
    {0x83, 0x5A}, {0x83, 0x5C}, {0x83, 0x5E}, {0x83, 0x60}, {0x83, 0x63}, {0x83, 0x65},
    {0x83, 0x67}, {0x83, 0x69}, {0x83, 0x6A}, {0x83, 0x6B}, {0x83, 0x6C}, {0x83, 0x6D},
    {0x83, 0x6E}, {0x83, 0x71}, {0x83, 0x74}, {0x83, 0x77}, {0x83, 0x7A}, {0x83, 0x7D},
    {0x83, 0x7E}, {0x83, 0x80}, {0x83, 0x81}, {0x83, 0x82}, {0x83, 0x84}, {0x83, 0x86},
    {0x83, 0x88}, {0x83, 0x89}, {0x83, 0x8A}, {0x83, 0x8B}, {0x83, 0x8C}, {0x83, 0x8D},
    {0x83, 0x8F}, {0x83, 0x93}, {0x81, 0x4A}, {0x81, 0x4B},
};

// The first fit in list order wins. A zero second source byte fits any trail, so such a rule hides
// later rules with the same lead. An empty list gives null.
const ConversionRule* find_rule(const ConversionRule* rules, uint8_t lead, uint8_t trail) {
  for (const ConversionRule* r = rules; r != nullptr; r = r->next) {
    if (r->source[0] != lead) continue;
    if (r->source[1] == 0 || r->source[1] == trail) return r;
  }
  return nullptr;
}

// Lists the codes whose voiced form is the next code, which is why the merge can simply add 1 to
// the trail byte.
bool takes_voiced_mark(unsigned code) {
  static const unsigned kana[] = {0x834A, 0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356,
                                  0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365,
                                  0x8367, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A};
  for (unsigned k : kana) {
    if (k == code) return true;
  }
  return false;
}

// For these codes the voiced form is one above and the semi-voiced form two above, as in 0x836E,
// 0x836F, 0x8370.
bool takes_semi_voiced_mark(unsigned code) {
  static const unsigned kana[] = {0x836E, 0x8371, 0x8374, 0x8377, 0x837A};
  for (unsigned k : kana) {
    if (k == code) return true;
  }
  return false;
}

}  // namespace

// Writes without a bounds check, so the caller must size `out` for the longest replacement. The
// buffers must not overlap, as output can outgrow the input already read.
size_t map_line(const uint8_t* line, size_t size, const ConversionRule* rules, uint8_t* out) {
  size_t i = 0;
  size_t w = 0;
  while (i < size) {
    uint8_t b = line[i];
    if (b < 0x80) {
      out[w++] = b;
      i += 1;
    } else if (b >= 0xA0 && b <= 0xDF) {
      out[w++] = half_width_kana_table[b - 0xA0][0];
      out[w++] = half_width_kana_table[b - 0xA0][1];
      i += 1;
    } else if (i + 1 == size) {
      // A lead byte with nothing after it is copied alone, which avoids reading beyond the line.
      out[w++] = b;
      i += 1;
    } else {
      uint8_t t = line[i + 1];
      unsigned code = static_cast<unsigned>(b) << 8 | t;
      i += 2;
      // Full-width letters and digits become ASCII before the rules are asked, so a rule for one
      // of these codes never applies. 0x8260 gives 0x60 - 0x1F = 0x41, 'A'.
      if (code >= 0x8260 && code <= 0x8279) {
        out[w++] = static_cast<uint8_t>(t - 0x1F);
      } else if (code >= 0x8281 && code <= 0x829A) {
        out[w++] = static_cast<uint8_t>(t - 0x20);
      } else if (code >= 0x824F && code <= 0x8258) {
        out[w++] = static_cast<uint8_t>(t - 0x1F);
      } else if (const ConversionRule* r = find_rule(rules, b, t)) {
        // A replacement of length 0 removes the character.
        for (unsigned k = 0; k < r->replacement_length; ++k) out[w++] = r->replacement[k];
      } else {
        out[w++] = b;
        out[w++] = t;
      }
    }
  }
  return w;
}

size_t merge_voicing_marks(uint8_t* line, size_t size) {
  // The look-back needs the characters as they came in, while `line` is being overwritten. A
  // second mark in a row thus sees the first mark before it, not the merged kana, and stays.
  std::vector<uint8_t> original(line, line + size);
  size_t i = 0;
  size_t w = 0;
  while (i < size) {
    uint8_t b = original[i];
    if (b < 0x80) {
      line[w++] = b;
      i += 1;
      continue;
    }
    if (i + 1 == size) {
      line[w++] = b;
      break;
    }
    uint8_t t = original[i + 1];
    // The character that ends just before i in the line as it came in,
    // found afresh from the start of the line.
    unsigned before = 0;
    if (b == 0x81 && (t == 0x4A || t == 0x4B)) {
      // Scanning from the start keeps the pairs aligned; looking backwards could not tell a trail
      // byte from a lead or an ASCII byte.
      for (size_t k = 0; k < i;) {
        if (original[k] < 0x80) {
          before = 0;
          k += 1;
        } else {
          before = static_cast<unsigned>(original[k]) << 8 | original[k + 1];
          k += 2;
        }
      }
    }
    if (b == 0x81 && t == 0x4A && takes_voiced_mark(before)) {
      // The kana was the last pair written, so w - 1 is its trail byte: 83 4A 81 4A becomes 83 4B,
      // and the mark itself is not written.
      line[w - 1] = static_cast<uint8_t>(line[w - 1] + 1);
    } else if (b == 0x81 && t == 0x4B && takes_semi_voiced_mark(before)) {
      line[w - 1] = static_cast<uint8_t>(line[w - 1] + 2);
    } else {
      line[w++] = b;
      line[w++] = t;
    }
    i += 2;
  }
  return w;
}

uint8_t* write_shaped_line(const uint8_t* line, size_t size, const ConverterOptions& options,
                           uint8_t* out) {
  // Remembers the kind of character last handled, which decides on spaces and on the reading of
  // dashes. A comma leaves it unchanged.
  enum { neutral, after_alnum, after_double_byte } state = neutral;
  const bool inference = !options.opt_no_inference;
  auto is_lead = [](uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
  auto is_alnum = [](uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  };
  // Needs p of at least 2, which after_double_byte guarantees. Following a comma the low byte is
  // 0x2C, so the test fails as it should.
  auto preceding_is_katakana = [line](size_t p) {
    unsigned code = static_cast<unsigned>(line[p - 2]) << 8 | line[p - 1];
    return code >= 0x8340 && code <= 0x8396;
  };
  size_t p = 0;
  while (p < size) {
    uint8_t b = line[p];
    if (is_lead(b)) {
      bool whole = p + 1 < size;
      uint8_t t = whole ? line[p + 1] : 0;
      if (state == after_alnum) {
        if (whole && inference && b == 0x81 && t == 0x5B) {
          *out++ = '-';
          // After a letter or digit the long-vowel mark is read as a hyphen; the neutral state
          // then keeps a space from being added behind it.
          p += 2;
          state = neutral;
          continue;
        }
        if (!options.opt_no_ascii_space) *out++ = ' ';
      } else if (state == after_double_byte && whole && inference && b == 0x81 && t == 0x7C &&
                 preceding_is_katakana(p)) {
        *out++ = 0x81;
        *out++ = 0x5B;
        p += 2;
        continue;
      }
      *out++ = b;
      if (!whole) break;
      *out++ = t;
      p += 2;
      state = after_double_byte;
    } else if (is_alnum(b)) {
      if (state == after_double_byte && !options.opt_no_ascii_space) *out++ = ' ';
      *out++ = b;
      p += 1;
      state = after_alnum;
    } else if (b == '\n') {
      *out++ = b;
      p += 1;
      state = neutral;
    } else if (b == ',') {
      *out++ = ',';
      // The look-ahead avoids doubling a space that is already there.
      if (!(p + 1 < size && line[p + 1] == ' ') && !options.opt_no_comma_space) *out++ = ' ';
      p += 1;
    } else if (b == '-' && inference && state == after_double_byte && preceding_is_katakana(p)) {
      *out++ = 0x81;
      *out++ = 0x5B;
      p += 1;
    } else if (b == '\r') {
      // Drops a CR that reading did not fold into a line feed.
      p += 1;
      state = neutral;
    } else {
      *out++ = b;
      p += 1;
      state = neutral;
    }
  }
  return out;
}

std::string convert_piece(const std::string& piece, const ConversionRule* rules,
                          const ConverterOptions& options) {
  // Allows 39 bytes for each two of input, so no replacement may be longer than that; the extra 2
  // cover an odd last byte that is half-width kana.
  std::vector<uint8_t> mapped(piece.size() / 2 * 39 + 2 + 1);
  size_t n = map_line(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), rules,
                      mapped.data());
  n = merge_voicing_marks(mapped.data(), n);
  // Shaping at most doubles a byte, as when a letter or comma gains a space, so 2 * n is enough.
  std::vector<uint8_t> shaped(2 * n + 1);
  uint8_t* end = write_shaped_line(mapped.data(), n, options, shaped.data());
  return std::string(shaped.data(), end);
}

std::string convert_text(const std::string& input, const ConversionRule* rules,
                         const ConverterOptions& options) {
  // Reading: nothing from a Ctrl-Z on, and CR LF as LF.
  std::string text = input.substr(0, input.find('\x1a'));
  std::string read;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    read += text[i];
  }
  std::string shaped;
  size_t at = 0;
  // Must agree with map_line on which bytes open a pair, or a cut could split a character.
  auto is_mapping_lead = [](unsigned char c) { return c >= 0x80 && !(c >= 0xA0 && c <= 0xDF); };
  while (at < read.size()) {
    // A piece ends after a line feed, or after 1023 bytes of a longer line;
    // a character that would straddle that limit begins the next piece.
    size_t length = 0;
    while (at + length < read.size() && length < 1023) {
      unsigned char c = static_cast<unsigned char>(read[at + length]);
      size_t unit = is_mapping_lead(c) && at + length + 1 < read.size() ? 2 : 1;
      // With 1022 bytes taken, a two-byte character would make 1024, so it is left for the next
      // piece.
      if (length + unit > 1023) break;
      length += unit;
      if (read[at + length - 1] == '\n') break;
    }
    shaped += convert_piece(read.substr(at, length), rules, options);
    at += length;
  }
  // Writing: every LF as CR LF.
  std::string out;
  for (char c : shaped) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace reference
