// The converted text as it is written: Shift-JIS decoded into UTF-8 with
// the CP932 table, or Shift-JIS with what CP932 lacks as 〓, and each line
// end as CR LF, LF, or as it was read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_masks.h"
#include "text_modes.h"
#include "utf8_token.h"

namespace tolvane {

struct Utf8Forms;

/// How Shift-JIS bytes are written as UTF-8: character by character, or a
/// block of 64 at a time with its masks found byte by byte or with SSE2 or
/// AVX2 compares, its characters written one by one; or with AVX-512, 16 at
/// once. All paths write the same bytes and count the same.
enum class EncodePath { plain, portable_blocks, sse2_blocks, avx2_blocks, avx512_blocks };

/// True when this build holds the path and this processor can run it.
bool encode_path_available(EncodePath path);

/// The path encoders take: the widest available, unless a test forced one.
EncodePath chosen_encode_path();

/// For tests: makes every later encoding take `path`, which must be
/// available. Call it only while nothing is encoded.
void force_encode_path(EncodePath path);

/// The most bytes one call of TextEncoder::encode() or finish() writes for
/// `size` tokens (or encode_bytes() for `size` bytes), with room to spare for
/// the last character's widest form.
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
  TextEncoder(bool utf8, LineEnd eol);

  /// Writes `size` tokens to `out` (encoded_size_bound(size) bytes) and
  /// returns the end of what was written.
  uint8_t* encode(const Token* in, size_t size, uint8_t* out);
  /// Writes `size` Shift-JIS bytes as the DOS stream has them: each CR (the
  /// stream's own, before a line feed) goes, and each line feed takes the
  /// next entry of `*crlf` (advanced), nonzero when it stood as CR LF in the
  /// input; a null `*crlf` says LF for all. Returns the end of what was
  /// written.
  uint8_t* encode_bytes(const uint8_t* in, size_t size, const uint8_t** crlf, uint8_t* out);
  /// Ends the stream: a lead byte with nothing behind it is written as
  /// undecodable. Returns the end of what was written.
  uint8_t* finish(uint8_t* out);

  const Replacements& replacements() const { return replaced_; }
  /// Starts a new stream with nothing counted.
  void reset();

 private:
  using BlockFunction = size_t (*)(const Utf8Forms&, const uint8_t*, const ByteMasks&, uint8_t**, bool*);
  template <bool kBlocks, ByteMasks (*masks)(const uint8_t*), BlockFunction block>
  uint8_t* put_bytes(const uint8_t* in, const uint8_t* end, const uint8_t** crlf, uint8_t* out);
  void settle_line_start();
  uint8_t* put_character(const uint8_t** at, const uint8_t* end, const uint8_t** crlf, uint8_t* out);
  static Token line_feed(const uint8_t** crlf);
  uint8_t* put_utf8(const Token* in, size_t size, uint8_t* out);
  uint8_t* put_sjis(const Token* in, size_t size, uint8_t* out);
  uint8_t* line_end(bool crlf, uint8_t* out);
  uint8_t* replacement(uint8_t* out);
  unsigned long long position(const uint8_t* out) const;

  const bool utf8_;
  const LineEnd eol_;
  // The CP932 table as UTF-8, for UTF-8 output: with this output's line
  // end, and with CR LF for the CR LF lines of --eol=keep.
  const Utf8Forms* forms_;
  const Utf8Forms* cr_lf_forms_;
  bool has_lead_ = false;
  uint8_t lead_ = 0;
  Replacements replaced_;
  unsigned long line_ = 1;
  // Bytes written by the calls before this one, where this one began, and
  // where the current line began, counted in all bytes written.
  unsigned long long written_ = 0;
  const uint8_t* chunk_ = nullptr;
  unsigned long long line_start_ = 0;
  // The output of the last block that wrote line ends, until the line
  // start is settled from it.
  const uint8_t* lines_from_ = nullptr;
  const uint8_t* lines_to_ = nullptr;
};

}  // namespace tolvane
