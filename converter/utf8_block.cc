#include "utf8_block.h"

#include <cstring>

namespace tolvane {

namespace {

constexpr uint64_t kEvenBits = 0x5555555555555555ull;

size_t lowest_bit(uint64_t m) { return static_cast<unsigned>(__builtin_ctzll(m)); }

// The lead bytes that begin a character, when the block begins one: a byte
// that is not a lead byte ends every character it is in, so each run of lead
// bytes begins a character, and in it every other byte is a lead byte, the
// rest their trail bytes. Adding each run's first bit where it stands at an
// even place clears that run (the carry runs through it to the byte behind,
// never a lead byte), which leaves the runs that begin at odd places.
uint64_t leading_bytes(uint64_t lead) {
  uint64_t starts = lead & ~(lead << 1);
  uint64_t odd_runs = (lead + (starts & kEvenBits)) & lead;
  uint64_t even_runs = lead & ~odd_runs;
  return (even_runs & kEvenBits) | (odd_runs & ~kEvenBits);
}

}  // namespace

size_t encode_utf8_block(const Utf8Forms& forms, const uint8_t* in, const ByteMasks& masks,
                         uint8_t** out, bool* ok) {
  // Up to the first CR or LF, whose line end the caller writes.
  unsigned n = masks.line == 0 ? 64 : static_cast<unsigned>(lowest_bit(masks.line));
  uint64_t before = n == 64 ? ~0ull : (1ull << n) - 1;
  uint8_t* w = *out;
  if ((masks.high & before) == 0) {
    // ASCII: as it is.
    std::memcpy(w, in, 64);
    *out = w + n;
    *ok = true;
    return n;
  }
  uint64_t leads = leading_bytes(masks.lead & before);
  uint64_t starts = ~(leads << 1) & before;
  uint32_t flags = 0;  // all forms ORed: a special one leaves its mark
  while (starts != 0) {
    uint32_t form = forms.form[Utf8Forms::key(in + lowest_bit(starts))];
    starts &= starts - 1;
    std::memcpy(w, &form, 4);
    w += Utf8Forms::length(form);
    flags |= form;
  }
  *ok = (Utf8Forms::control(flags) & Utf8Forms::kSpecial) == 0;
  if (*ok) *out = w;
  return n + (n > 0 ? static_cast<size_t>((leads >> (n - 1)) & 1) : 0);
}

}  // namespace tolvane
