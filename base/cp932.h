// The CP932 character table: what each Shift-JIS byte or code means in
// Unicode, and which code stands for a Unicode character. Generated from the
// system's converter (cp932_generate.cc); used wherever Shift-JIS text meets
// UTF-8 (messages, names, the UTF-8 text modes).
#pragma once

#include <cstdint>

#include "sjis.h"

namespace tolvane::cp932 {

constexpr uint32_t kNoChar = 0xFFFFFFFF;

/// True for the bytes that begin a double-byte code: 0x81-0x9F, 0xE0-0xFC.
constexpr bool is_double_lead(uint8_t byte) { return sjis::is_lead_byte(byte); }

/// The character a single byte decodes to, or kNoChar: for the lead bytes and
/// for 0x80, 0xA0 and 0xFD-0xFF, which CP932 leaves undefined.
uint32_t decode_single(uint8_t byte);

/// The character of the code lead * 256 + trail, or kNoChar when CP932 has
/// none there (a PC-98 code of rows 9 to 12, an empty cell, a bad trail byte).
uint32_t decode_double(uint8_t lead, uint8_t trail);

/// Writes the canonical code of `code_point` (the one that decoding and
/// encoding again gives back where several codes decode to it) and returns
/// its length, 1 or 2; returns 0 when no code decodes to the character.
/// Never guesses a nearest character.
int encode(uint32_t code_point, uint8_t out[2]);

}  // namespace tolvane::cp932
