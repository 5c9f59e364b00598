// UTF-8 text into the stages' tokens: each character that CP932 holds as its
// canonical code, every other character and every ill-formed byte as a token
// that keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utf8_blocks.h"
#include "utf8_token.h"

namespace tolvane {

/// The most tokens one call of Utf8Decoder::decode() writes for `size` bytes.
constexpr size_t decoded_size_bound(size_t size) { return 2 * size + 8; }

/// Decodes a stream handed over in any number of parts: a character cut by
/// the end of a part is completed by the next.
class Utf8Decoder {
 public:
  Utf8Decoder();

  /// Decodes `size` bytes into `out` (decoded_size_bound(size) tokens) and
  /// returns the end; a line feed gets kCrLf when `crlf` is set and the line
  /// feed is the last byte (the reader folded a CR LF into it).
  Token* decode(const uint8_t* in, size_t size, bool crlf, Token* out);
  /// Ends the stream: the bytes of a character it cut off pass as raw bytes.
  Token* finish(Token* out);

  /// Decodes from `in` while every character is one that CP932 holds
  /// (blocks at a time where the processor has the compares for it),
  /// writing the bytes of its code to `out` (at most `room` of them); stops
  /// behind a line feed, before anything that needs a token of its own (a
  /// character outside CP932, a byte that is not well-formed UTF-8, a
  /// character cut off by the end), and where the room runs out. Returns the
  /// bytes read and sets `*written`. Only when idle().
  size_t decode_plain(const uint8_t* in, size_t size, uint8_t* out, size_t room,
                      size_t* written) const;
  /// True when no character cut off by the last part waits for its bytes.
  bool idle() const { return carried_ == 0; }

 private:
  Token* put(uint32_t code_point, Token* out);

  const uint16_t* codes_;  // the canonical CP932 code of each character below U+10000
  Utf8BlockDecoder blocks_;  // null when the plain loop takes everything
  uint8_t carry_[4] = {};
  size_t carried_ = 0;
};

}  // namespace tolvane
