/*
 * Runs the CP932 decoder and UTF-8 encoder once over all 65536 byte pairs, so that a later
 * conversion only indexes a table. There is one table for each line-end style.
 */
#include "utf8_forms.h"

#include "cp932.h"
#include "utf8.h"

namespace tolvane {

namespace {

uint32_t form_of(uint32_t c, uint8_t none) {
  uint8_t form[4] = {0, 0, 0, none};
  if (c != cp932::kNoChar) {
    uint8_t bytes[4];
    int n = utf8::encode(c, bytes);
    for (int i = 0; i < n; ++i) form[i] = bytes[i];
    // Replaces `none`, so a length and a failure code never share this byte: three bytes give 3 <<
    // 6 = 0xC0.
    form[3] = static_cast<uint8_t>(n << Utf8Forms::kLengthShift);
  }
  uint32_t packed;
  std::memcpy(&packed, form, 4);
  return packed;
}

bool is_trail_byte(int t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC); }

}  // namespace

Utf8Forms::Utf8Forms(bool crlf) {
  for (int b = 0; b < 256; ++b) {
    uint8_t first = static_cast<uint8_t>(b);
    bool lead = cp932::is_double_lead(first);
    uint32_t single = form_of(cp932::decode_single(first), kNoCharacter);
    if (b == '\n') {
      // With `crlf` the entry is 0D 0A 00 80, length 2 in its top bits.
      uint8_t line_end[4] = {static_cast<uint8_t>(crlf ? '\r' : '\n'), '\n', 0,
                             static_cast<uint8_t>((crlf ? 2 : 1) << kLengthShift)};
      std::memcpy(&single, line_end, 4);
    }
    for (int t = 0; t < 256; ++t) {
      uint8_t two[2] = {first, static_cast<uint8_t>(t)};
      uint32_t& f = form[key(two)];
      if (!lead) {
        // Repeated for all 256 values of t; only CR before LF differs, its zero form meaning
        // length 0 without a failure code.
        f = single;
        // The CR of a CR LF goes: the line feed writes the line end.
        if (b == '\r' && t == '\n') f = form_of(cp932::kNoChar, 0);
      } else if (is_trail_byte(t)) {
        f = form_of(cp932::decode_double(first, static_cast<uint8_t>(t)), kNoCharacter);
      } else {
        f = form_of(cp932::kNoChar, kNoTrail);
      }
    }
  }
}

const Utf8Forms& utf8_forms(bool crlf) {
  if (crlf) {
    // Initialised once even if threads race here.
    static const Utf8Forms with_cr_lf(true);
    return with_cr_lf;
  }
  static const Utf8Forms with_lf(false);
  return with_lf;
}

}  // namespace tolvane
