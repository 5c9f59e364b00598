#!/usr/bin/env bash
# The Windows build: cross-compiled with mingw-w64 and tested under Wine,
# the whole suite, the command-line tests running the .exe files too.
# Installs what a fresh Debian machine lacks; everything else (the Wine
# prefix, the Japanese locale that gives Wine code page 932) stays inside
# the build folder. The variables below are the ones the "windows" preset
# sets for the build and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
# 64-bit programs need wine64 alone; the package wine adds the commands.
command -v wine >/dev/null || missing+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
[ -f /usr/share/i18n/locales/ja_JP ] || missing+=(locales)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=build/windows
mkdir -p "$build"
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all
export LOCPATH="$PWD/$build/locale"

# Wine takes the system code page from the locale's character type: ja_JP
# gives 932, as on a Japanese Windows, so that Shift-JIS names are names and
# not mojibake. Only LC_CTYPE is set (LC_ALL emptied, so that an inherited
# one cannot override it): messages of the build tools stay as they were.
if [ ! -d "$LOCPATH/ja_JP.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8"
fi
# (Given through env: this shell itself has no use for the locale.)
wine_env=(env LC_ALL= LC_CTYPE=ja_JP.UTF-8)

# One Wine server for the whole run, started before anything else runs in
# the prefix (it needs the prefix's folder, and a server left over from an
# interrupted run would refuse a second one): it stays up between the test
# processes instead of starting anew for each one.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
"${wine_env[@]}" wineserver -p
trap 'wineserver -k || true' EXIT
# wineboot also starts Wine's own background services, which live as long
# as the server and keep the standard streams they were started with. They
# must get a log file: started by the first test instead, they would hold
# that test's output pipe open and ctest would wait for it forever.
if ! "${wine_env[@]}" wineboot -i >"$build/wineboot.log" 2>&1; then
  cat "$build/wineboot.log"
  exit 1
fi

cmake --workflow --preset windows
