// The CP932 table as UTF-8: what the character that begins with two given
// bytes is written as, looked up in one step instead of decoded and encoded
// one by one.
#pragma once

#include <cstdint>
#include <cstring>

namespace tolvane {

/// The UTF-8 form of every CP932 byte and code, built once.
struct Utf8Forms {
  /// A form's last byte: in its top two bits how many of its first three
  /// bytes are the character's (1 to 3, CP932 holding nothing above
  /// U+FFFF), so that one shift finds the length; or 0 there and one of
  /// these below, where nothing counts as written.
  static constexpr uint8_t kNoCharacter = 0x01;  // CP932 has no character there
  static constexpr uint8_t kNoTrail = 0x02;      // a lead byte not followed by a trail byte
  static constexpr uint8_t kSpecial = 0x3F;      // the bits they use
  static constexpr int kLengthShift = 6;

  /// The two bytes at a character's start as one 16-bit number, the first
  /// byte above: the characters of one lead byte stand side by side, which
  /// the wide paths' gathers find in fewer cache lines.
  static uint16_t key(const uint8_t* two_bytes) {
    return static_cast<uint16_t>(two_bytes[0] << 8 | two_bytes[1]);
  }

  /// The forms by key(): a single byte's, the same whatever follows it; a
  /// lead byte's by its trail byte. Each one's four bytes in memory order.
  uint32_t form[65536];

  /// The form of the character that begins with `first`, `next` behind it
  /// (ignored where `first` stands alone).
  const uint8_t* of(uint8_t first, uint8_t next) const {
    uint8_t two[2] = {first, next};
    return reinterpret_cast<const uint8_t*>(&form[key(two)]);
  }

  /// The last byte of a form, and the length it holds.
  static uint8_t control(const uint8_t* form) { return form[3]; }
  static unsigned length(const uint8_t* form) { return form[3] >> kLengthShift; }
  /// The same of a form loaded as a number.
  static uint8_t control(uint32_t form) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<uint8_t>(form);
#else
    return static_cast<uint8_t>(form >> 24);
#endif
  }
  static unsigned length(uint32_t form) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (form >> kLengthShift) & 3;
#else
    return form >> (24 + kLengthShift);
#endif
  }

  /// A line feed's form is the line end CR LF or LF, as `crlf` says; a CR
  /// right before a line feed has none (the line end is the line feed's).
  explicit Utf8Forms(bool crlf);
};

/// The table whose line feeds are CR LF or LF, each built on first use.
const Utf8Forms& utf8_forms(bool crlf);

}  // namespace tolvane
