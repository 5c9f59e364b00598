// UTF-8 sequences: which bytes form a well-formed character, and the
// character's code point both ways. Ill-formed bytes are the caller's to
// handle; nothing here replaces or guesses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane::utf8 {

/// What the bytes at the start of a buffer hold.
enum class Sequence {
  complete,    // a well-formed character of `length` bytes, `code_point` set
  incomplete,  // a proper beginning of a character that the buffer ends inside
  ill_formed,  // the first byte begins no well-formed character
};

struct Decoded {
  Sequence kind;
  int length;           // 1 to 4 for a complete character, else 0
  uint32_t code_point;  // for a complete character
};

/// Looks at the character that begins `p` (`size` > 0 bytes available), by
/// the well-formed sequences of the Unicode standard: no overlong forms, no
/// surrogates, nothing above U+10FFFF.
Decoded decode(const uint8_t* p, size_t size);

/// Writes the UTF-8 form of `code_point` (at most U+10FFFF, not a surrogate)
/// and returns its length, 1 to 4.
int encode(uint32_t code_point, uint8_t out[4]);

/// True when `size` bytes are well-formed UTF-8 throughout, except that the
/// last character may be cut off by the end of the buffer; `*has_long_sequence`
/// tells whether a character of three or four bytes was among them.
bool is_well_formed(const uint8_t* p, size_t size, bool* has_long_sequence);

}  // namespace tolvane::utf8
