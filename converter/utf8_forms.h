// The CP932 table as UTF-8: each single byte and each double-byte code with
// the bytes it is written as, looked up in one step instead of decoded and
// encoded one by one.
#pragma once

#include <cstdint>

namespace tolvane {

/// The UTF-8 form of every CP932 byte and code, built once.
struct Utf8Forms {
  /// In a form's last byte: how many of its first three bytes are the
  /// character's (1 to 3, CP932 holding nothing above U+FFFF), or one of
  /// these, whose low two bits are 0 so that nothing is taken as written.
  static constexpr uint8_t kNoCharacter = 0x80;  // CP932 has no character there
  static constexpr uint8_t kNoTrail = 0xC0;      // a lead byte not followed by a trail byte
  static constexpr uint8_t kLineByte = 0x84;     // CR or LF: the caller's to write
  static constexpr uint8_t kSpecial = 0x80;      // the bit all three share

  /// Where the forms of whatever begins with a byte start in `form`, and
  /// the mask for the byte behind it: 0 for a character of one byte, 0xFF
  /// behind a lead byte; index() puts them together.
  uint16_t base[256];
  uint8_t next_mask[256];
  /// Row 0 by the single byte, then a row of 256 by the trail byte for each
  /// of the 60 lead bytes.
  uint8_t form[61 * 256][4];

  /// The form of the character that begins with `byte`, `next` behind it
  /// (read, but ignored, where `byte` stands alone).
  const uint8_t* of(uint8_t byte, uint8_t next) const {
    return form[base[byte] + (next & next_mask[byte])];
  }

  Utf8Forms();
};

/// The one table, built on first use.
const Utf8Forms& utf8_forms();

}  // namespace tolvane
