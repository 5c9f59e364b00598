// The file-name pattern language: compiling "*", "?", sets and quotes into
// code bytes, and matching one directory-entry name against one component.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset.h"
#include "message.h"

namespace tolvane {

/// Code bytes of a compiled pattern; every byte from 0x20 up is a literal.
enum PatternCode : uint8_t {
  ANY_STRING = 0x01,  // "*"
  ANY_CHAR = 0x02,    // "?"
  SET = 0x03,         // "[...]": a count byte N, then N member bytes
  NOT_SET = 0x04,     // "[^...]": the same layout
  RANGE = 0x05,       // among set members only: low byte, high byte
};

/// The separator byte of a compiled pattern ("/" and "\\" in the source).
constexpr char kPatternSeparator = '\\';

/// Why a pattern or an argument was refused: one of the messages of msg::
/// (without its line end), which the program prints before it ends with
/// status 1. Null when nothing was refused.
using Fault = const Message*;

/// True when the byte at `p` is a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC)
/// and the byte after it is not NUL: the two then form one character.
bool starts_double_byte(const char* p);

/// The size of the character that begins at `p` in a NUL-terminated name or
/// pattern in `charset`: under Shift-JIS two bytes where starts_double_byte(),
/// under UTF-8 the length of a well-formed sequence; one byte otherwise (an
/// ASCII byte, or any byte that begins no character, is one of its own).
size_t char_size(const char* p, Charset charset);

/// Reads the quote sequence at `p` (which points at "'"): "'" and two hex
/// digits give that byte when it is 0x20 or more, otherwise the one byte after
/// the quote. Stores the byte in `*out` and returns the position after the
/// sequence. A quote ending the text stores NUL and returns the end.
const char* read_quoted(const char* p, char* out);

/// Compiles the NUL-terminated `source` into `compiled`, which must hold the
/// source's length plus two bytes, and stores the compiled length in
/// `*length` (the bytes before the terminator; a set's count byte may itself
/// be 0, so the length is the only safe end). Returns the fault for a control
/// character, a double-byte Shift-JIS character in a set, or a set of more
/// than 255 member bytes (`compiled` then holds a part), null otherwise.
/// Under UTF-8 a set's members and range ends are characters,
/// each stored as its bytes (a quote before one takes the whole character);
/// the Shift-JIS form is the one the pattern language has always had.
Fault compile_pattern(const char* source, char* compiled, size_t* length,
                      Charset charset = Charset::shift_jis);

/// The size of the element that starts at `p` in a compiled pattern with
/// `left` bytes from `p` to its end: a whole set (code, count and members,
/// cut at the end), a double-byte literal, or one byte. The separator is
/// only ever an element of its own, never a count, set member or trail byte.
size_t pattern_element_size(const char* p, size_t left, Charset charset = Charset::shift_jis);

/// True when any byte before the first NUL is a code byte (below 0x20).
bool has_wildcard(const char* compiled);

/// Upper-cases in place the single-byte lower-case letters of a compiled
/// pattern of `size` bytes: literals and set members, never codes, count
/// bytes or the bytes of double-byte characters. Only ASCII letters change.
void upcase_pattern(char* compiled, size_t size, Charset charset = Charset::shift_jis);

/// Sets `*matched` to whether the whole NUL-terminated `name` matches the
/// whole pattern component of `size` bytes (upper-cased, without separator,
/// NUL after it). Letters of the name are upper-cased before every
/// comparison. Returns the fault for a stray control byte that the search
/// reaches in the pattern ("internal", "in set"), or for no memory; null
/// otherwise. The work is bounded by pattern size x name length squared. Under UTF-8
/// "?" and "*" step over whole characters, literals match whole characters,
/// and a set tests one character: range ends by code point, a byte that
/// begins no character after every code point, by its value.
Fault match_pattern(const char* name, const char* pattern, size_t size, bool* matched,
                    Charset charset = Charset::shift_jis);

}  // namespace tolvane
