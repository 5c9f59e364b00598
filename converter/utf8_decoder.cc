#include "utf8_decoder.h"

#include <cstring>

#include "cp932.h"
#include "utf8.h"

namespace tolvane {

Token* Utf8Decoder::put(uint32_t code_point, Token* out) {
  uint8_t code[2];
  int n = cp932::encode(code_point, code);
  if (n == 0) {
    *out++ = foreign_token(code_point);
  } else {
    *out++ = code[0];
    if (n == 2) *out++ = code[1];
  }
  return out;
}

Token* Utf8Decoder::decode(const uint8_t* in, size_t size, bool crlf, Token* out) {
  const uint8_t* p = in;
  const uint8_t* end = in + size;
  if (carried_ > 0) {
    // A character that the previous part cut off: its bytes and the first
    // of this part are looked at together, until the old bytes are used up.
    uint8_t joined[8];
    size_t old = carried_;
    size_t take = size < 4 ? size : 4;
    std::memcpy(joined, carry_, old);
    std::memcpy(joined + old, in, take);
    size_t total = old + take;
    carried_ = 0;
    size_t i = 0;
    while (i < old) {
      utf8::Decoded d = utf8::decode(joined + i, total - i);
      if (d.kind == utf8::Sequence::complete) {
        out = put(d.code_point, out);
        i += static_cast<size_t>(d.length);
      } else if (d.kind == utf8::Sequence::incomplete) {
        // Only when this part is too short to complete it: carry it on.
        carried_ = total - i;
        std::memcpy(carry_, joined + i, carried_);
        return out;
      } else {
        *out++ = raw_token(joined[i]);
        ++i;
      }
    }
    p = in + (i - old);
  }
  while (p < end) {
    uint8_t b = *p;
    if (b < 0x80) {
      *out++ = b;
      ++p;
      continue;
    }
    utf8::Decoded d = utf8::decode(p, static_cast<size_t>(end - p));
    if (d.kind == utf8::Sequence::complete) {
      out = put(d.code_point, out);
      p += d.length;
    } else if (d.kind == utf8::Sequence::incomplete) {
      carried_ = static_cast<size_t>(end - p);
      std::memcpy(carry_, p, carried_);
      p = end;
    } else {
      *out++ = raw_token(b);
      ++p;
    }
  }
  if (crlf && size > 0 && in[size - 1] == '\n' && out[-1] == '\n') out[-1] |= kCrLf;
  return out;
}

Token* Utf8Decoder::finish(Token* out) {
  for (size_t i = 0; i < carried_; ++i) *out++ = raw_token(carry_[i]);
  carried_ = 0;
  return out;
}

}  // namespace tolvane
