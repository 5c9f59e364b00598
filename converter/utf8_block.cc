/*
 * Copies a plain ASCII block whole, else looks up one form per character start and moves the
 * output only if none is special.
 */
#include "utf8_block.h"

#include <cstring>

namespace tolvane {

namespace {

// Needs a nonzero mask: the builtin is undefined for 0.
size_t lowest_bit(uint64_t m) { return static_cast<unsigned>(__builtin_ctzll(m)); }

}  // namespace

size_t encode_utf8_block(const Utf8Forms& forms, const uint8_t* in, const ByteMasks& masks,
                         uint8_t** out, bool* ok) {
  if (copy_ascii_block(in, masks, out, ok)) return 64;
  uint8_t* w = *out;
  uint64_t leads = leading_bytes(masks.lead);
  // A lead at bit 3 clears bit 4, its trail byte.
  uint64_t starts = ~(leads << 1);
  uint32_t flags = 0;  // all forms ORed: a special one leaves its mark
  while (starts != 0) {
    uint32_t form = forms.form[Utf8Forms::key(in + lowest_bit(starts))];
    starts &= starts - 1;
    // Four bytes go out whatever the length; the next form overwrites the surplus.
    std::memcpy(w, &form, 4);
    w += Utf8Forms::length(form);
    flags |= form;
  }
  *ok = (Utf8Forms::control(flags) & Utf8Forms::kSpecial) == 0;
  if (*ok) *out = w;
  return 64 + static_cast<size_t>(leads >> 63);
}

}  // namespace tolvane
