// Conversions for messages that escape what does not convert.
#include "escaped_text.h"

#include <cstdint>

#include "cp932.h"
#include "utf8.h"

namespace tolvane {

namespace {

// Leaves out 0x7F, which the range check in cp932::decode_double lets through. So 0x82 0x7F is not
// taken as a pair: the lead is escaped alone and 0x7F is read as a byte of its own.
bool is_trail_byte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

void append_escape(const uint8_t* bytes, size_t size, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += '<';
  for (size_t i = 0; i < size; ++i) {
    *out += kHex[bytes[i] >> 4];
    *out += kHex[bytes[i] & 0x0F];
  }
  *out += '>';
}

void append_code_point(uint32_t code_point, std::string* out) {
  uint8_t bytes[4];
  int size = utf8::encode(code_point, bytes);
  out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

}  // namespace

void append_cp932_as_utf8(std::string_view sjis, std::string* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(sjis.data());
  const uint8_t* end = p + sjis.size();
  while (p < end) {
    size_t size = 1;
    uint32_t code_point;
    // The length is tested before p[1] is read, so a lead byte that ends the text falls to the
    // single-byte branch, where it has no character and is escaped.
    if (cp932::is_double_lead(p[0]) && end - p >= 2 && is_trail_byte(p[1])) {
      size = 2;
      code_point = cp932::decode_double(p[0], p[1]);
    } else {
      code_point = cp932::decode_single(p[0]);
    }
    if (code_point == cp932::kNoChar) {
      append_escape(p, size, out);
    } else {
      append_code_point(code_point, out);
    }
    // A lead byte without a valid trail moves on by one only, so the byte behind it survives: 0x82
    // and a newline give <82> and the newline.
    p += size;
  }
}

void append_utf8_as_cp932(std::string_view text, std::string* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    utf8::Decoded d = utf8::decode(p, static_cast<size_t>(end - p));
    if (d.kind != utf8::Sequence::complete) {
      // Only one byte is given up before decoding starts again at the next, so a cut-off E6 97
      // becomes <E6><97>.
      append_escape(p, 1, out);
      ++p;
      continue;
    }
    uint8_t code[2];
    int size = cp932::encode(d.code_point, code);
    if (size == 0) {
      append_escape(p, static_cast<size_t>(d.length), out);
    } else {
      out->append(reinterpret_cast<const char*>(code), static_cast<size_t>(size));
    }
    p += d.length;
  }
}

}  // namespace tolvane
