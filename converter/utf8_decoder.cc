#include "utf8_decoder.h"

#include <cstring>

#include "cp932.h"
#include "utf8.h"
#include "utf8_blocks.h"

namespace tolvane {

namespace {

// The canonical CP932 code of every character of the first plane, looked
// up instead of searched, with its bytes in the order they are written: a
// single byte as itself, two bytes as trail * 256 + lead (a trail byte is
// never 0, so a value below 0x100 is a single byte), kNotInCp932 where CP932
// has no code.
constexpr uint16_t kNotInCp932 = 0xFFFF;

struct Codes {
  uint16_t* table;
  // The block decoders tell a code's length by its code point: one byte
  // for ASCII, which stands for itself, and for the half-width katakana,
  // two for every other character of three bytes. True when the table
  // bears that out.
  bool lengths_follow;
};

const Codes& cp932_codes() {
  static const Codes codes = [] {
    // One entry more, which the AVX-512 block decoder reads beside the last.
    auto* table = new uint16_t[0x10001];
    table[0x10000] = kNotInCp932;
    bool lengths_follow = true;
    for (uint32_t c = 0; c < 0x10000; ++c) {
      uint8_t code[2];
      int n = cp932::encode(c, code);
      table[c] = n == 0 ? kNotInCp932 : n == 1 ? code[0] : static_cast<uint16_t>(code[1] << 8 | code[0]);
      if (c < 0x80) {
        lengths_follow = lengths_follow && table[c] == c;
      } else if (c >= 0x800 && n != 0) {
        lengths_follow = lengths_follow && (n == 1) == (c >= 0xFF61 && c <= 0xFF9F);
      }
    }
    return Codes{table, lengths_follow};
  }();
  return codes;
}

}  // namespace

Utf8Decoder::Utf8Decoder()
    : codes_(cp932_codes().table),
      blocks_(cp932_codes().lengths_follow ? utf8_block_decoder(chosen_wide_path()) : nullptr) {}

Token* Utf8Decoder::put(uint32_t code_point, Token* out) {
  uint16_t code = code_point < 0x10000 ? codes_[code_point] : kNotInCp932;
  if (code == kNotInCp932) {
    *out++ = foreign_token(code_point);
  } else if (code < 0x100) {
    *out++ = code;
  } else {
    out[0] = code & 0xFF;
    out[1] = code >> 8;
    out += 2;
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
    // Three bytes of the common kind (no bound but the usual one on the
    // second byte) and two, taken without the general decoder.
    if (b >= 0xE1 && b <= 0xEF && b != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
        (p[2] & 0xC0) == 0x80) {
      out = put(static_cast<uint32_t>(b & 0x0F) << 12 | static_cast<uint32_t>(p[1] & 0x3F) << 6 |
                    (p[2] & 0x3F),
                out);
      p += 3;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
      out = put(static_cast<uint32_t>(b & 0x1F) << 6 | (p[1] & 0x3F), out);
      p += 2;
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

size_t Utf8Decoder::decode_plain(const uint8_t* in, size_t size, uint8_t* out, size_t room,
                                 size_t* written) const {
  const uint8_t* p = in;
  const uint8_t* end = in + size;
  uint8_t* w = out;
  uint8_t* w_end = out + room;
  const uint16_t* codes = codes_;
  for (;;) {
    if (blocks_ != nullptr && blocks_(&p, end, codes, &w, w_end)) break;
    // Character by character: all of it without the blocks, else what they
    // stopped at, a block's length at a time.
    const uint8_t* mark = blocks_ != nullptr && end - p > kUtf8Block ? p + kUtf8Block : end;
    bool more = false;
    // Room for two bytes is made sure of once a character, whatever its size.
    while (p < end && w_end - w >= 2) {
      if (p >= mark) {
        more = true;
        break;
      }
      uint8_t b = *p;
      if (b < 0x80) {
        *w++ = b;
        ++p;
        if (b == '\n') break;
        continue;
      }
      uint32_t c;
      int length;
      if (b >= 0xE1 && b <= 0xEF && b != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
          (p[2] & 0xC0) == 0x80) {
        c = static_cast<uint32_t>(b & 0x0F) << 12 | static_cast<uint32_t>(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        length = 3;
      } else if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        c = static_cast<uint32_t>(b & 0x1F) << 6 | (p[1] & 0x3F);
        length = 2;
      } else {
        utf8::Decoded d = utf8::decode(p, static_cast<size_t>(end - p));
        if (d.kind != utf8::Sequence::complete || d.code_point >= 0x10000) break;
        c = d.code_point;
        length = d.length;
      }
      uint16_t code = codes[c];
      if (code == kNotInCp932) break;
      // A single byte is written as two with the second ignored, so that
      // both sizes take the same path.
      w[0] = static_cast<uint8_t>(code);
      w[1] = static_cast<uint8_t>(code >> 8);
      w += code < 0x100 ? 1 : 2;
      p += length;
    }
    if (!more) break;
  }
  *written = static_cast<size_t>(w - out);
  return static_cast<size_t>(p - in);
}

Token* Utf8Decoder::finish(Token* out) {
  for (size_t i = 0; i < carried_; ++i) *out++ = raw_token(carry_[i]);
  carried_ = 0;
  return out;
}

}  // namespace tolvane
