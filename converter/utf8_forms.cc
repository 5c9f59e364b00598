#include "utf8_forms.h"

#include "cp932.h"
#include "utf8.h"

namespace tolvane {

namespace {

void fill(uint32_t c, uint8_t* form, uint8_t none) {
  form[0] = form[1] = form[2] = 0;
  form[3] = none;
  if (c == cp932::kNoChar) return;
  uint8_t bytes[4];
  int n = utf8::encode(c, bytes);
  for (int i = 0; i < n; ++i) form[i] = bytes[i];
  form[3] = static_cast<uint8_t>(n);
}

bool is_trail_byte(int t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC); }

}  // namespace

Utf8Forms::Utf8Forms() {
  int row = 0;
  for (int b = 0; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    if (!cp932::is_double_lead(byte)) {
      base[b] = static_cast<uint16_t>(b);
      next_mask[b] = 0;
      fill(cp932::decode_single(byte), form[b], kNoCharacter);
      if (b == '\r' || b == '\n') form[b][3] = kLineByte;
      continue;
    }
    ++row;
    base[b] = static_cast<uint16_t>(row * 256);
    next_mask[b] = 0xFF;
    // Row 0 keeps the lead byte's own cell too: nothing is there.
    fill(cp932::kNoChar, form[b], kNoCharacter);
    for (int t = 0; t < 256; ++t) {
      uint8_t* f = form[row * 256 + t];
      if (is_trail_byte(t)) {
        fill(cp932::decode_double(byte, static_cast<uint8_t>(t)), f, kNoCharacter);
      } else {
        fill(cp932::kNoChar, f, kNoTrail);
      }
    }
  }
}

const Utf8Forms& utf8_forms() {
  static const Utf8Forms forms;
  return forms;
}

}  // namespace tolvane
