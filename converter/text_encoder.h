// The converted text as it is written: Shift-JIS decoded into UTF-8 with
// the CP932 table, or Shift-JIS with what CP932 lacks as 〓, and each line
// end as CR LF, LF, or as it was read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_modes.h"
#include "utf8_token.h"

namespace tolvane {

/// The most bytes one call of TextEncoder::encode() or finish() writes for
/// `size` tokens.
constexpr size_t encoded_size_bound(size_t size) { return 4 * size + 4; }

/// What could not be written as it stood: how many, and where the first one
/// went (the line counting from 1, the byte offset in it from 0).
struct Replacements {
  unsigned long count = 0;
  unsigned long line = 0;
  unsigned long offset = 0;
};

/// Encodes a stream of tokens handed over in any number of parts.
class TextEncoder {
 public:
  /// `utf8` picks the output encoding; `eol` is crlf, lf or keep.
  TextEncoder(bool utf8, LineEnd eol) : utf8_(utf8), eol_(eol) {}

  /// Writes `size` tokens to `out` (encoded_size_bound(size) bytes) and
  /// returns the end of what was written.
  uint8_t* encode(const Token* in, size_t size, uint8_t* out);
  /// Ends the stream: a lead byte with nothing behind it is written as
  /// undecodable. Returns the end of what was written.
  uint8_t* finish(uint8_t* out);

  const Replacements& replacements() const { return replaced_; }
  /// Starts a new stream with nothing counted.
  void reset();

 private:
  uint8_t* put_utf8(const Token* in, size_t size, uint8_t* out);
  uint8_t* put_sjis(const Token* in, size_t size, uint8_t* out);
  uint8_t* line_end(Token t, uint8_t* out);
  uint8_t* replacement(uint8_t* out);

  const bool utf8_;
  const LineEnd eol_;
  bool has_lead_ = false;
  uint8_t lead_ = 0;
  Replacements replaced_;
  unsigned long line_ = 1;
  // Where the current line began, as an offset into the bytes written so far.
  unsigned long long written_ = 0;
  unsigned long long line_start_ = 0;
};

}  // namespace tolvane
