#include "text_encoder.h"

#include "cp932.h"
#include "utf8.h"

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

}  // namespace

void TextEncoder::reset() {
  has_lead_ = false;
  replaced_ = Replacements();
  line_ = 1;
  written_ = 0;
  line_start_ = 0;
}

uint8_t* TextEncoder::replacement(uint8_t* out) {
  if (replaced_.count++ == 0) {
    replaced_.line = line_;
    replaced_.offset = static_cast<unsigned long>(written_ - line_start_);
  }
  if (utf8_) return out + utf8::encode(kReplacementCharacter, out);
  out[0] = kGetaLead;
  out[1] = kGetaTrail;
  return out + 2;
}

uint8_t* TextEncoder::line_end(Token t, uint8_t* out) {
  if (eol_ == LineEnd::crlf || (eol_ == LineEnd::keep && (t & kCrLf) != 0)) *out++ = '\r';
  *out++ = '\n';
  ++line_;
  return out;
}

uint8_t* TextEncoder::encode(const Token* in, size_t size, uint8_t* out) {
  return utf8_ ? put_utf8(in, size, out) : put_sjis(in, size, out);
}

// Each token's bytes go out as they are; the offsets counted are those of
// the bytes written.
uint8_t* TextEncoder::put_sjis(const Token* in, size_t size, uint8_t* out) {
  for (size_t i = 0; i < size; ++i) {
    Token t = in[i];
    uint8_t* at = out;
    if ((t & (kForeign | kRawByte)) != 0) {
      out = replacement(out);
    } else if (byte_of(t) == '\n') {
      out = line_end(t, out);
      written_ += static_cast<unsigned long long>(out - at);
      line_start_ = written_;
      continue;
    } else {
      *out++ = byte_of(t);
    }
    written_ += static_cast<unsigned long long>(out - at);
  }
  return out;
}

uint8_t* TextEncoder::put_utf8(const Token* in, size_t size, uint8_t* out) {
  for (size_t i = 0; i < size; ++i) {
    Token t = in[i];
    uint8_t* at = out;
    if (has_lead_) {
      has_lead_ = false;
      if (is_trail_byte(t)) {
        uint32_t c = cp932::decode_double(lead_, byte_of(t));
        out = c == cp932::kNoChar ? replacement(out) : out + utf8::encode(c, out);
        written_ += static_cast<unsigned long long>(out - at);
        continue;
      }
      // A lead byte without its trail byte is one undecodable byte; what
      // follows it is a character of its own.
      out = replacement(out);
      written_ += static_cast<unsigned long long>(out - at);
      at = out;
    }
    if ((t & kForeign) != 0) {
      out += utf8::encode(payload_of(t), out);
    } else if ((t & kRawByte) != 0) {
      *out++ = static_cast<uint8_t>(payload_of(t));
    } else {
      uint8_t b = byte_of(t);
      if (b == '\n') {
        out = line_end(t, out);
        written_ += static_cast<unsigned long long>(out - at);
        line_start_ = written_;
        continue;
      }
      if (b < 0x80) {
        *out++ = b;
      } else if (cp932::is_double_lead(b)) {
        has_lead_ = true;
        lead_ = b;
      } else {
        uint32_t c = cp932::decode_single(b);
        out = c == cp932::kNoChar ? replacement(out) : out + utf8::encode(c, out);
      }
    }
    written_ += static_cast<unsigned long long>(out - at);
  }
  return out;
}

uint8_t* TextEncoder::finish(uint8_t* out) {
  if (has_lead_) {
    has_lead_ = false;
    uint8_t* at = out;
    out = replacement(out);
    written_ += static_cast<unsigned long long>(out - at);
  }
  return out;
}

}  // namespace tolvane
