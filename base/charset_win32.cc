// Windows side of the system's character set: the ANSI code page for names,
// and for each standard stream the console's output code page when it is a
// console, else the ANSI code page too.
#include <windows.h>

#include "charset.h"

namespace tolvane {

namespace {

constexpr UINT kUtf8CodePage = 65001;

Charset charset_of(UINT code_page) {
  return code_page == kUtf8CodePage ? Charset::utf8 : Charset::shift_jis;
}

Charset stream_charset(DWORD which, UINT ansi) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    return charset_of(GetConsoleOutputCP());
  }
  return charset_of(ansi);
}

}  // namespace

SystemCharsets detect_system_charsets() {
  UINT ansi = GetACP();
  return {charset_of(ansi), stream_charset(STD_OUTPUT_HANDLE, ansi),
          stream_charset(STD_ERROR_HANDLE, ansi)};
}

}  // namespace tolvane
