#!/bin/sh
# Installs with apt-get what building tolvane and running all of its tests
# need on Debian 12 or later (the Python module's included), leaving alone
# what is there already. "./setup.sh ci" adds what the rest of CI needs: the
# Debian package check, the sanitizers and the fuzz targets. Run as root, or
# as a user who may use sudo.
set -eu

packages="cmake g++ make libgtest-dev groff-base python3-dev python3-pybind11 python3-pytest
python3-distributed"
if [ "${1:-}" = ci ]; then
  packages="$packages dpkg-dev file clang libclang-rt-dev"
fi

as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo

missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing="$missing $package"
done
# The tests of a UTF-8 system run under the C.UTF-8 locale.
has_c_utf8() { locale -a 2>/dev/null | grep -qiE '^c\.utf-?8$'; }
has_c_utf8 || missing="$missing locales"

if [ -n "$missing" ]; then
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get update
  # shellcheck disable=SC2086 # one word a package
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
has_c_utf8 || $as_root localedef -i C -f UTF-8 C.UTF-8
