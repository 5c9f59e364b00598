/*
 * Matches option words exactly, case included, and stores the setting they name; any other word
 * leaves the target as it was.
 */
#include "text_modes.h"

#include <cstring>

namespace tolvane {

bool parse_text_encoding(const char* value, TextEncoding* encoding) {
  if (std::strcmp(value, "utf-8") == 0) {
    *encoding = TextEncoding::utf8;
  } else if (std::strcmp(value, "sjis") == 0) {
    *encoding = TextEncoding::sjis;
  } else {
    return false;
  }
  return true;
}

// No word stores `unset`, "keep" included, so a parsed value always overrides the default that
// TextModes::line_end() picks.
bool parse_line_end(const char* value, LineEnd* eol) {
  if (std::strcmp(value, "crlf") == 0) {
    *eol = LineEnd::crlf;
  } else if (std::strcmp(value, "lf") == 0) {
    *eol = LineEnd::lf;
  } else if (std::strcmp(value, "keep") == 0) {
    *eol = LineEnd::keep;
  } else {
    return false;
  }
  return true;
}

}  // namespace tolvane
