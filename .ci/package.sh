#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks its file list,
# installs it with apt, shows that the installed converter loads the
# installed definition file from another folder, and removes it again.
#   .ci/package.sh [build-folder]     (default build/dev; needs root for apt)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}

rm -f "$build"/tolvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tolvane_*.deb)
echo "package: $deb"

expected="./usr/bin/tolvane
./usr/bin/tolvinst
./usr/share/man/man1/tolvane.1
./usr/share/man/man1/tolvinst.1
./usr/share/tolvane/tolvane.def"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
if [ "$actual" != "$expected" ]; then
  printf 'unexpected file list:\n%s\n' "$actual" >&2
  exit 1
fi
# Read whole before it is searched: grep -q stops at the first match, and
# the writer of the rest of a pipe would die of SIGPIPE under pipefail.
description=$(dpkg-deb -f "$deb" Description)
case "$description" in
  *Shift-JIS*) ;;
  *) echo "the package's description does not say Shift-JIS" >&2; exit 1 ;;
esac

apt-get install -y --no-install-recommends "./$deb" >/dev/null
trap 'apt-get remove -y tolvane >/dev/null' EXIT
work=$(mktemp -d)
cp tests/fixtures/pc98_memo.txt "$work/doc.txt"
out=$(cd "$work" && env -u TLVDEF LC_ALL=C /usr/bin/tolvane doc.txt 2>/dev/null)
case "$out" in
  *"(/usr/share/tolvane/tolvane.def)"*) ;;
  *) echo "the installed converter did not load /usr/share/tolvane/tolvane.def" >&2; exit 1 ;;
esac
cmp "$work/doc.txt" tests/fixtures/pc98_memo.expected.txt
rm -rf "$work"
echo "package installs and its converter loads /usr/share/tolvane/tolvane.def"
