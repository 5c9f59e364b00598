#include "text_encoder.h"

#include <cstring>

#include "cp932.h"
#include "utf8.h"
#include "utf8_block.h"
#include "utf8_forms.h"

namespace tolvane {

namespace {

// A byte that completes a double-byte code behind a lead byte. Behind any
// other byte the lead byte stands alone.
bool is_trail_byte(Token t) {
  if (t > kByteMask) return false;
  return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
}

constexpr uint8_t kGetaLead = 0x81;  // 〓, for what Shift-JIS cannot hold
constexpr uint8_t kGetaTrail = 0xAC;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Writes a looked-up form: all four bytes at once (the output has room for
// them), advancing by its length.
uint8_t* put_form(const uint8_t* form, uint8_t* out) {
  std::memcpy(out, form, 4);
  return out + Utf8Forms::length(form);
}

bool has_character(const uint8_t* form) { return Utf8Forms::length(form) != 0; }

// The line feeds of a block: mostly none or one, and counted without the
// library call the baseline processor needs for a population count.
unsigned line_count(uint64_t m) {
  if ((m & (m - 1)) == 0) return m != 0 ? 1 : 0;
  m = m - ((m >> 1) & 0x5555555555555555ull);
  m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((m * 0x0101010101010101ull) >> 56);
}

EncodePath forced_path = EncodePath::plain;
bool is_forced = false;

}  // namespace

bool encode_path_available(EncodePath path) {
  switch (path) {
    case EncodePath::plain:
    case EncodePath::portable_blocks: return true;
    case EncodePath::sse2_blocks: return byte_masks_available(MaskPath::sse2);
    case EncodePath::avx2_blocks: return byte_masks_available(MaskPath::avx2);
    case EncodePath::avx512_blocks: return utf8_avx512_available();
  }
  return false;
}

EncodePath chosen_encode_path() {
  if (is_forced) return forced_path;
  if (utf8_avx512_available()) return EncodePath::avx512_blocks;
  switch (widest_mask_path()) {
    case MaskPath::avx2: return EncodePath::avx2_blocks;
    case MaskPath::sse2: return EncodePath::sse2_blocks;
    case MaskPath::portable: break;
  }
  return EncodePath::portable_blocks;
}

void force_encode_path(EncodePath path) {
  forced_path = path;
  is_forced = true;
}

TextEncoder::TextEncoder(bool utf8, LineEnd eol)
    : utf8_(utf8), eol_(eol),
      forms_(utf8 ? &utf8_forms(eol == LineEnd::crlf) : nullptr),
      cr_lf_forms_(utf8 && eol == LineEnd::keep ? &utf8_forms(true) : forms_) {}

void TextEncoder::reset() {
  has_lead_ = false;
  replaced_ = Replacements();
  line_ = 1;
  written_ = 0;
  line_start_ = 0;
}

// Offsets are counted from the bytes written: `chunk_` is where the current
// call began writing, and written_ the bytes that all earlier calls wrote.
unsigned long long TextEncoder::position(const uint8_t* out) const {
  return written_ + static_cast<unsigned long long>(out - chunk_);
}

uint8_t* TextEncoder::replacement(uint8_t* out) {
  if (replaced_.count++ == 0) {
    replaced_.line = line_;
    replaced_.offset = static_cast<unsigned long>(position(out) - line_start_);
  }
  if (utf8_) return out + utf8::encode(kReplacementCharacter, out);
  out[0] = kGetaLead;
  out[1] = kGetaTrail;
  return out + 2;
}

uint8_t* TextEncoder::line_end(bool crlf, uint8_t* out) {
  if (eol_ == LineEnd::crlf || (eol_ == LineEnd::keep && crlf)) *out++ = '\r';
  *out++ = '\n';
  ++line_;
  line_start_ = position(out);
  return out;
}

uint8_t* TextEncoder::encode(const Token* in, size_t size, uint8_t* out) {
  chunk_ = out;
  uint8_t* end = utf8_ ? put_utf8(in, size, out) : put_sjis(in, size, out);
  written_ += static_cast<unsigned long long>(end - out);
  return end;
}

uint8_t* TextEncoder::encode_bytes(const uint8_t* in, size_t size, const uint8_t** crlf,
                                  uint8_t* out) {
  chunk_ = out;
  const uint8_t* end = in + size;
  uint8_t* w = out;
  // A lead byte that ended the previous bytes takes the first of these.
  while (has_lead_ && in < end) {
    uint8_t b = *in++;
    if (b == '\r' && in < end && *in == '\n') continue;
    Token t = b == '\n' ? line_feed(crlf) : b;
    w = put_utf8(&t, 1, w);
  }
  if (!utf8_) {
    w = put_bytes<false, byte_masks_portable, encode_utf8_block>(in, end, crlf, w);
  } else {
    switch (chosen_encode_path()) {
      case EncodePath::plain:
        w = put_bytes<false, byte_masks_portable, encode_utf8_block>(in, end, crlf, w);
        break;
      case EncodePath::portable_blocks:
        w = put_bytes<true, byte_masks_portable, encode_utf8_block>(in, end, crlf, w);
        break;
      case EncodePath::sse2_blocks:
        w = put_bytes<true, byte_masks_sse2, encode_utf8_block>(in, end, crlf, w);
        break;
      case EncodePath::avx2_blocks:
        w = put_bytes<true, byte_masks_avx2, encode_utf8_block>(in, end, crlf, w);
        break;
      case EncodePath::avx512_blocks:
        w = put_bytes<true, byte_masks_avx512, encode_utf8_block_avx512>(in, end, crlf, w);
        break;
    }
  }
  written_ += static_cast<unsigned long long>(w - out);
  return w;
}

Token TextEncoder::line_feed(const uint8_t** crlf) {
  if (*crlf == nullptr) return '\n';
  return *(*crlf)++ != 0 ? '\n' | kCrLf : '\n';
}

// One character, or a lead byte at the end kept for the next call. From the
// second byte of a call on, no lead byte is ever left waiting but by the
// last byte.
uint8_t* TextEncoder::put_character(const uint8_t** at, const uint8_t* end, const uint8_t** crlf,
                                    uint8_t* w) {
  const uint8_t* in = *at;
  uint8_t b = *in++;
  if (b < 0x80 && b != '\n' && b != '\r') {
    // ASCII goes out as it is, in both encodings.
    *w++ = b;
  } else if (utf8_ && cp932::is_double_lead(b)) {
    if (in == end) {
      has_lead_ = true;
      lead_ = b;
    } else {
      const uint8_t* form = forms_->of(b, *in);
      // A lead byte without its trail byte is one undecodable byte; what
      // follows it is a character of its own.
      if (form[3] != Utf8Forms::kNoTrail) ++in;
      w = has_character(form) ? put_form(form, w) : replacement(w);
    }
  } else {
    // A CR before a line feed is the DOS stream's own; any other, the trail
    // byte of a character, is text.
    if (b == '\r' && in < end && *in == '\n') b = *in++;
    if (b == '\n') {
      w = line_end((line_feed(crlf) & kCrLf) != 0, w);
    } else {
      Token t = b;
      w = utf8_ ? put_utf8(&t, 1, w) : put_sjis(&t, 1, w);
    }
  }
  *at = in;
  return w;
}

// The line start of the last block that wrote line ends, found once it is
// needed (a character written alone may be a replacement, whose place counts
// from there) and before the call ends: the output behind the last line
// feed.
void TextEncoder::settle_line_start() {
  if (lines_to_ == nullptr) return;
  const uint8_t* p = lines_to_;
  while (p > lines_from_ && p[-1] != '\n') --p;
  line_start_ = position(p);
  lines_from_ = lines_to_ = nullptr;
}

// Whole blocks where 65 bytes remain, each character alone where a block
// holds what only that way is written (what CP932 cannot decode, line feeds
// of both kinds for --eol=keep).
template <bool kBlocks, ByteMasks (*masks)(const uint8_t*), TextEncoder::BlockFunction block>
uint8_t* TextEncoder::put_bytes(const uint8_t* in, const uint8_t* end, const uint8_t** crlf,
                                uint8_t* w) {
  while (in < end) {
    if (kBlocks && end - in > 64) {
      ByteMasks m = masks(in);
      unsigned lines = line_count(m.line);
      // For --eol=keep the line ends of a block are written alike, as the
      // flags of its line feeds say, or the block goes character by
      // character.
      const Utf8Forms* forms = forms_;
      bool same_ends = true;
      if (lines != 0 && *crlf != nullptr && eol_ == LineEnd::keep) {
        bool first = (*crlf)[0] != 0;
        for (unsigned i = 1; i < lines; ++i) same_ends = same_ends && ((*crlf)[i] != 0) == first;
        if (first) forms = cr_lf_forms_;
      }
      bool ok = false;
      uint8_t* at = w;
      size_t span = same_ends ? block(*forms, in, m, &at, &ok) : 64;
      if (ok) {
        if (lines != 0) {
          line_ += lines;
          if (*crlf != nullptr) *crlf += lines;
          lines_from_ = w;
          lines_to_ = at;
        }
        w = at;
        in += span;
        continue;
      }
      settle_line_start();
      const uint8_t* stop = in + span;
      while (in < stop) w = put_character(&in, end, crlf, w);
      continue;
    }
    settle_line_start();
    w = put_character(&in, end, crlf, w);
  }
  settle_line_start();
  return w;
}

uint8_t* TextEncoder::put_sjis(const Token* in, size_t size, uint8_t* out) {
  for (size_t i = 0; i < size; ++i) {
    Token t = in[i];
    if ((t & (kForeign | kRawByte)) != 0) {
      out = replacement(out);
    } else if (byte_of(t) == '\n') {
      out = line_end((t & kCrLf) != 0, out);
    } else {
      *out++ = byte_of(t);
    }
  }
  return out;
}

uint8_t* TextEncoder::put_utf8(const Token* in, size_t size, uint8_t* out) {
  for (size_t i = 0; i < size; ++i) {
    Token t = in[i];
    if (!has_lead_) {
      // The common units at once: ASCII, and a whole double-byte code.
      if (t < 0x80 && t != '\n') {
        *out++ = static_cast<uint8_t>(t);
        continue;
      }
      if (t < 0x100 && cp932::is_double_lead(static_cast<uint8_t>(t)) && i + 1 < size &&
          is_trail_byte(in[i + 1])) {
        const uint8_t* form = forms_->of(static_cast<uint8_t>(t), byte_of(in[i + 1]));
        out = has_character(form) ? put_form(form, out) : replacement(out);
        ++i;
        continue;
      }
    }
    if (has_lead_) {
      has_lead_ = false;
      if (is_trail_byte(t)) {
        const uint8_t* form = forms_->of(lead_, byte_of(t));
        out = has_character(form) ? put_form(form, out) : replacement(out);
        continue;
      }
      // A lead byte without its trail byte is one undecodable byte; what
      // follows it is a character of its own.
      out = replacement(out);
    }
    if (t < 0x80) {
      if (t == '\n') {
        out = line_end(false, out);
      } else {
        *out++ = static_cast<uint8_t>(t);
      }
    } else if ((t & kForeign) != 0) {
      out += utf8::encode(payload_of(t), out);
    } else if ((t & kRawByte) != 0) {
      *out++ = static_cast<uint8_t>(payload_of(t));
    } else if (byte_of(t) == '\n') {
      out = line_end(true, out);
    } else {
      uint8_t b = byte_of(t);
      if (cp932::is_double_lead(b)) {
        has_lead_ = true;
        lead_ = b;
      } else {
        const uint8_t* form = forms_->of(b, 0);
        out = has_character(form) ? put_form(form, out) : replacement(out);
      }
    }
  }
  return out;
}

uint8_t* TextEncoder::finish(uint8_t* out) {
  chunk_ = out;
  uint8_t* end = out;
  if (has_lead_) {
    has_lead_ = false;
    end = replacement(out);
  }
  written_ += static_cast<unsigned long long>(end - out);
  return end;
}

}  // namespace tolvane
