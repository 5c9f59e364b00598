// The unit that flows through the UTF-8 mode's stages: a Shift-JIS byte as
// the stages see it, with what it stands for when that is more than the byte.
#pragma once

#include <cstdint>

namespace tolvane {

/// The low eight bits are the byte the stages look at; the flags above say
/// where it came from. A character that CP932 lacks and a byte that is not
/// well-formed UTF-8 reach the stages as kOtherByte, which every stage passes
/// on as it is and which counts as "any other single byte"; the output puts
/// back what they stood for.
using Token = uint32_t;

constexpr Token kByteMask = 0xFF;
constexpr Token kCrLf = 0x100;      // a line feed that stood as CR LF in the input
constexpr Token kForeign = 0x200;   // a character outside CP932: the code point in the payload
constexpr Token kRawByte = 0x400;   // a byte of ill-formed UTF-8: the byte in the payload
constexpr int kPayloadShift = 11;
constexpr uint8_t kOtherByte = 0x01;

constexpr uint8_t byte_of(Token t) { return static_cast<uint8_t>(t & kByteMask); }
constexpr uint32_t payload_of(Token t) { return t >> kPayloadShift; }
constexpr Token foreign_token(uint32_t code_point) {
  return code_point << kPayloadShift | kForeign | kOtherByte;
}
constexpr Token raw_token(uint8_t byte) {
  return static_cast<Token>(byte) << kPayloadShift | kRawByte | kOtherByte;
}

}  // namespace tolvane
