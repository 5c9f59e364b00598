#!/usr/bin/env bash
# The converter's benchmark: tolvane beside the floor loop, cat and nkf on the
# same generated corpora, several rounds taken in turn, medians reported; the
# peak memory on a large input; and 10,000 small files rewritten in place.
#
#   bench/run.sh [build-folder]        (default: build/release-lto, built if missing)
#
# Settings by environment: ROUNDS (7), SIZE of the corpora (100M), BIG_SIZE
# of the memory run (1G), FILES (10000), WORK folder (<build>/bench-work).
# Programs write to /dev/null, so that the figures are the programs' own work
# and not the disk's. Not a test: nothing here runs in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build/release-lto}
rounds=${ROUNDS:-7}
size=${SIZE:-100M}
big_size=${BIG_SIZE:-1G}
file_count=${FILES:-10000}

missing=()
command -v nkf >/dev/null || missing+=(nkf)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -x "$build/tolvane" ] || [ ! -x "$build/bench/floor" ]; then
  if [ "$build" = build/release-lto ]; then
    cmake --preset release-lto >/dev/null
  fi
  cmake --build "$build" --parallel >/dev/null
fi
build=$(cd "$build" && pwd)
tolvane=$build/tolvane
floor=$build/bench/floor
make_corpus=$build/bench/make_corpus
work=${WORK:-$build/bench-work}
mkdir -p "$work"
cd "$work"

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs, $(uname -sr)"
echo "compiler: $(c++ --version | head -1); build: $build"
echo

: >empty.def
"$make_corpus" rules bench300.def
"$make_corpus" unused-rules unused300.def
for kind in mixed kanji ascii; do
  [ -s "$kind.txt" ] || "$make_corpus" "$kind" "$size" "$kind.txt"
done
delivered=$source_dir/tolvane.def

now() { echo "${EPOCHREALTIME/,/.}"; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }

# Runs each labelled command of a set in turn, ROUNDS times, on one input;
# prints the median time, MB/s, the ratios to the floor and to nkf, and the
# peak resident memory.
declare -a labels commands
compare() {
  local input=$1
  local bytes
  bytes=$(stat -c %s "$input")
  declare -A times rss
  for ((round = 0; round < rounds; round++)); do
    for i in "${!commands[@]}"; do
      local start end
      start=$(now)
      /usr/bin/time -f %M -o "$work/.rss" sh -c "${commands[$i]}" <"$input" >/dev/null 2>"$work/.err" ||
        { cat "$work/.err" >&2; exit 1; }
      end=$(now)
      times[$i]="${times[$i]:-} $(calc "$end - $start")"
      rss[$i]=$(tail -1 "$work/.rss")
    done
  done
  local -A median
  for i in "${!commands[@]}"; do
    median[$i]=$(printf '%s\n' ${times[$i]} | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
  done
  local floor_time="" nkf_time=""
  for i in "${!commands[@]}"; do
    [ "${labels[$i]}" = floor ] && floor_time=${median[$i]}
    [ "${labels[$i]}" = nkf ] && nkf_time=${median[$i]}
  done
  printf '%s: %s bytes, %d rounds, medians\n' "$(basename "$input")" "$bytes" "$rounds"
  printf '  %-24s %8s %9s %9s %9s %10s\n' program seconds MB/s "x floor" "x nkf" "peak RSS"
  for i in "${!commands[@]}"; do
    local t=${median[$i]}
    local mbs x_floor=- x_nkf=-
    mbs=$(calc "$bytes / 1048576 / $t")
    [ -n "$floor_time" ] && x_floor=$(printf '%.2f' "$(calc "$floor_time / $t")")
    [ -n "$nkf_time" ] && x_nkf=$(printf '%.2f' "$(calc "$nkf_time / $t")")
    printf '  %-24s %8.3f %9.1f %9s %9s %7s KB\n' "${labels[$i]}" "$t" "$mbs" "$x_floor" "$x_nkf" "${rss[$i]}"
  done
  echo
}

nkf_args="-S -s -m0 -X -Z1 -Lw"

labels=(cat floor "tolvane -" "tolvane - 300 rules" "tolvane - tolvane.def" nkf)
commands=(cat "$floor" "TLVDEF=empty.def $tolvane -" "TLVDEF=bench300.def $tolvane -"
          "TLVDEF=$delivered $tolvane -" "nkf $nkf_args")
compare mixed.txt

# "300 unused": every lookup made, none hits; "300 rules": 4.7% of the
# characters are replaced.
labels=(floor "tolvane -" "tolvane - 300 unused" "tolvane - 300 rules" "tolvane - tolvane.def")
commands=("$floor" "TLVDEF=empty.def $tolvane -" "TLVDEF=unused300.def $tolvane -"
          "TLVDEF=bench300.def $tolvane -" "TLVDEF=$delivered $tolvane -")
compare kanji.txt

labels=(floor "tolvane -" nkf)
commands=("$floor" "TLVDEF=empty.def $tolvane -" "nkf $nkf_args")
compare ascii.txt

# Peak memory on a large input: the converter streams, so it stays flat.
[ -s big.txt ] || "$make_corpus" mixed "$big_size" big.txt
TLVDEF=bench300.def /usr/bin/time -v "$tolvane" - <big.txt 2>.rss >/dev/null
echo "big.txt: $(stat -c %s big.txt) bytes, tolvane - with 300 rules: peak RSS" \
  "$(awk -F': ' '/Maximum resident/ {print $2}' .rss) KB"
echo

# 10,000 small files rewritten in place, each program on a fresh copy.
# 100 files a subdirectory: the converter searches at most 200 entries per
# directory, so one pattern, */*.txt, reaches them all in one process.
if [ ! -d files/d000 ] || [ "$(find files -name "*.txt" | wc -l)" -ne "$file_count" ]; then
  rm -rf files
  mkdir files
  "$make_corpus" files "$file_count" files
fi
files_bytes=$(find files -name '*.txt' -exec cat {} + | wc -c)
tolvane_files="TLVDEF=$work/empty.def $tolvane '*/*.txt'"
how="tolvane '*/*.txt' (expanded by the converter)"
declare -a tolvane_times nkf_times
for ((round = 0; round < rounds; round++)); do
  for program in tolvane nkf; do
    rm -rf "copy-$program"
    cp -r files "copy-$program"
    sync
    start=$(now)
    if [ $program = tolvane ]; then
      (cd copy-tolvane && sh -c "$tolvane_files" >/dev/null 2>&1) ||
        { echo "tolvane failed on the small files" >&2; exit 1; }
    else
      (cd copy-nkf && nkf $nkf_args --overwrite */*.txt)
    fi
    end=$(now)
    if [ $program = tolvane ]; then
      tolvane_times+=("$(calc "$end - $start")")
    else
      nkf_times+=("$(calc "$end - $start")")
    fi
  done
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
t_tolvane=$(median "${tolvane_times[@]}")
t_nkf=$(median "${nkf_times[@]}")
echo "$file_count files, $files_bytes bytes, in place, $rounds rounds, medians:"
printf '  %8.3f s  %s\n' "$t_tolvane" "$how"
printf '  %8.3f s  %s\n' "$t_nkf" "nkf $nkf_args --overwrite */*.txt"
printf '  tolvane is %.2f times as fast\n' "$(calc "$t_nkf / $t_tolvane")"
rm -rf copy-tolvane copy-nkf
