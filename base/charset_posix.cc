// POSIX side of the system's character set: the locale's character type.
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>

#include "charset.h"

namespace tolvane {

namespace {

// The locale the environment names for the character type, as setlocale()
// reads it: the first of these that is set and not empty.
const char* named_locale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

}  // namespace

SystemCharsets detect_system_charsets() {
  // Only the character type: the C library's texts for errors stay the C
  // locale's, which the messages quote.
  Charset found;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    found = is_utf8_codeset(nl_langinfo(CODESET)) ? Charset::utf8 : Charset::shift_jis;
  } else {
    // Not installed (containers often lack their locales): the name still
    // says which set the terminal and the names are in.
    found = charset_named_in(named_locale());
  }
  std::setlocale(LC_CTYPE, "C");
  return {found, found, found};
}

}  // namespace tolvane
