#include "text_encoder.h"

#include <cstring>

#include "cp932.h"
#include "utf8.h"

namespace tolvane {

// The UTF-8 form of every CP932 code, looked up instead of decoded and
// encoded one by one: the bytes (at most three, CP932 holding nothing above
// U+FFFF) and their count in the last byte, which is 0 where CP932 has no
// character.
struct Utf8Forms {
  static constexpr uint8_t kNoCharacter = 0;   // in the count byte: CP932 has none there
  static constexpr uint8_t kNoTrail = 0xFF;    // in the count byte: no trail byte for a lead
  uint8_t single[256][4];
  int8_t row[256];            // a lead byte's row in `pair`, or -1
  uint8_t pair[60][256][4];   // by the lead byte's row and the trail byte
  Utf8Forms() {
    auto fill = [](uint32_t c, uint8_t* form) {
      form[0] = form[1] = form[2] = 0;
      form[3] = kNoCharacter;
      if (c == cp932::kNoChar) return;
      uint8_t bytes[4];
      int n = utf8::encode(c, bytes);
      for (int i = 0; i < n; ++i) form[i] = bytes[i];
      form[3] = static_cast<uint8_t>(n);
    };
    for (int b = 0; b < 256; ++b) {
      fill(cp932::decode_single(static_cast<uint8_t>(b)), single[b]);
      row[b] = -1;
    }
    for (int r = 0; r < 60; ++r) {
      uint8_t lead = static_cast<uint8_t>(r < 31 ? 0x81 + r : 0xE0 + r - 31);
      row[lead] = static_cast<int8_t>(r);
      for (int t = 0; t < 256; ++t) {
        bool trail = (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
        fill(trail ? cp932::decode_double(lead, static_cast<uint8_t>(t)) : cp932::kNoChar, pair[r][t]);
        if (!trail) pair[r][t][3] = kNoTrail;
      }
    }
  }
  const uint8_t* of(uint8_t lead, uint8_t trail) const { return pair[row[lead]][trail]; }
};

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

const Utf8Forms& utf8_forms() {
  static const Utf8Forms* forms = new Utf8Forms;
  return *forms;
}

// Writes a looked-up form: all four bytes at once (the output has room for
// them), advancing by its length.
uint8_t* put_form(const uint8_t* form, uint8_t* out) {
  std::memcpy(out, form, 4);
  return out + form[3];
}

}  // namespace

TextEncoder::TextEncoder(bool utf8, LineEnd eol)
    : utf8_(utf8), eol_(eol), forms_(utf8 ? &utf8_forms() : nullptr) {}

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
  auto line_feed = [crlf]() -> Token {
    if (*crlf == nullptr) return '\n';
    return *(*crlf)++ != 0 ? '\n' | kCrLf : '\n';
  };
  chunk_ = out;
  const uint8_t* end = in + size;
  uint8_t* w = out;
  // A lead byte that ended the previous bytes takes the first of these.
  while (has_lead_ && in < end) {
    uint8_t b = *in++;
    if (b == '\r' && in < end && *in == '\n') continue;
    Token t = b == '\n' ? line_feed() : b;
    w = put_utf8(&t, 1, w);
  }
  // From here on no lead byte is ever left waiting but by the last byte, so
  // the loop keeps nothing in members.
  const Utf8Forms* forms = utf8_ ? forms_ : nullptr;
  while (in < end) {
    uint8_t b = *in;
    if (b < 0x80 && b != '\n' && b != '\r') {
      // ASCII goes out as it is, in both encodings.
      *w++ = b;
      ++in;
      continue;
    }
    if (forms != nullptr && forms->row[b] >= 0) {
      if (in + 1 == end) {
        has_lead_ = true;
        lead_ = b;
        ++in;
        break;
      }
      const uint8_t* form = forms->pair[forms->row[b]][in[1]];
      if (form[3] == Utf8Forms::kNoTrail) {
        // A lead byte without its trail byte is one undecodable byte; what
        // follows it is a character of its own.
        w = replacement(w);
        ++in;
      } else {
        w = form[3] == Utf8Forms::kNoCharacter ? replacement(w) : put_form(form, w);
        in += 2;
      }
      continue;
    }
    ++in;
    // A CR before a line feed is the DOS stream's own; any other, the trail
    // byte of a character, is text.
    if (b == '\r' && in < end && *in == '\n') continue;
    Token t = b == '\n' ? line_feed() : b;
    w = utf8_ ? put_utf8(&t, 1, w) : put_sjis(&t, 1, w);
  }
  written_ += static_cast<unsigned long long>(w - out);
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
        out = form[3] == 0 ? replacement(out) : put_form(form, out);
        ++i;
        continue;
      }
    }
    if (has_lead_) {
      has_lead_ = false;
      if (is_trail_byte(t)) {
        const uint8_t* form = forms_->of(lead_, byte_of(t));
        out = form[3] == 0 ? replacement(out) : put_form(form, out);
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
        const uint8_t* form = forms_->single[b];
        out = form[3] == 0 ? replacement(out) : put_form(form, out);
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
