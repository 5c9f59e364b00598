// Text of the user's (names, definition lines) carried from one character set
// into another for a message. Nothing is ever refused or lost: what has no
// place in the target set is written as a readable escape of its bytes, in
// upper-case hexadecimal between "<" and ">", such as <86A2> or <80>.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

/// Appends `sjis` decoded as CP932, in UTF-8, to `out`. A lead byte and a
/// valid trail byte (0x40-0x7E, 0x80-0xFC) are one code, written as <LLTT>
/// when CP932 lacks it (the PC-98 rows 9 to 12, for instance); any other
/// byte that does not decode is written as <XX> on its own. The result is
/// always well-formed UTF-8.
void append_cp932_as_utf8(std::string_view sjis, std::string* out);

/// Appends the UTF-8 `text` encoded as CP932 to `out`. A character that no
/// CP932 code decodes to is written as the escape of its UTF-8 bytes
/// (<E28496>), a byte that begins no well-formed character as <XX>.
void append_utf8_as_cp932(std::string_view text, std::string* out);

}  // namespace tolvane
