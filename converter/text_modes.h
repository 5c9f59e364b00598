// How the text read and the text written are encoded, and how line ends are
// written: the settings of --from, --to and --eol.
#pragma once

namespace tolvane {

enum class TextEncoding { unset, sjis, utf8 };
enum class LineEnd { unset, crlf, lf, keep };

/// The settings as given on the command line; unset where no option gave one.
struct TextModes {
  TextEncoding from = TextEncoding::unset;
  TextEncoding to = TextEncoding::unset;
  LineEnd eol = LineEnd::unset;

  /// The text read is UTF-8.
  bool utf8_input() const { return from == TextEncoding::utf8; }
  /// The text written is UTF-8: asked for, or the input's when --to is not given.
  bool utf8_output() const {
    return to == TextEncoding::utf8 || (to == TextEncoding::unset && utf8_input());
  }
  /// The line end written: as given, else CR LF for Shift-JIS output and each
  /// line's own for UTF-8 output.
  LineEnd line_end() const {
    if (eol != LineEnd::unset) return eol;
    return utf8_output() ? LineEnd::keep : LineEnd::crlf;
  }
  /// Shift-JIS in, Shift-JIS out with CR LF: the conversion as it always was.
  bool plain() const { return !utf8_input() && !utf8_output() && line_end() == LineEnd::crlf; }
  /// Without --from, input that looks like UTF-8 is refused rather than
  /// converted as Shift-JIS.
  bool guarded() const { return from == TextEncoding::unset; }
};

/// Reads the value of --from or --to ("utf-8" or "sjis"); false for any other.
bool parse_text_encoding(const char* value, TextEncoding* encoding);
/// Reads the value of --eol ("crlf", "lf" or "keep"); false for any other.
bool parse_line_end(const char* value, LineEnd* eol);

}  // namespace tolvane
