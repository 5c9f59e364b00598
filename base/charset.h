// The system's character set, found once at start: names and messages are
// Shift-JIS bytes, as on MS-DOS, unless the system says UTF-8.
#pragma once

namespace tolvane {

enum class Charset {
  shift_jis,  // names and messages as specified, byte for byte
  utf8,
};

/// The character sets of one run. They differ only on Windows, where names
/// follow the ANSI code page and each console its own output code page.
struct SystemCharsets {
  Charset names;            // file names, patterns and command-line arguments
  Charset standard_output;  // messages on standard output
  Charset standard_error;   // messages on standard error
};

/// The sets of this run, asked of the system on the first call (made at the
/// program's start) and the same on every later one. On POSIX only the
/// locale's character type is looked at, and the C library's locale is left
/// as it was found (the C locale), so that nothing else depends on it.
const SystemCharsets& system_charsets();

/// Asks the system now; the platform's file (charset_posix.cc or
/// charset_win32.cc) says how. system_charsets() keeps the first answer.
SystemCharsets detect_system_charsets();

/// True for a codeset name that means UTF-8 ("UTF-8", "utf8", any case).
bool is_utf8_codeset(const char* codeset);

/// The character set that a locale name (such as "ja_JP.UTF-8@x" or "C")
/// spells in its codeset part, for a locale that is not installed: UTF-8 when
/// the part behind the "." means UTF-8, Shift-JIS otherwise.
Charset charset_named_in(const char* locale_name);

}  // namespace tolvane
