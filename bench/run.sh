#!/usr/bin/env bash
# The converter's benchmark, the whole table in one go: tolvane beside the
# reference byte loop (bench/byteloop.cc, built with c++ -O2 as "byteloop
# sjis"), nkf and iconv on the same generated corpora, several rounds taken
# in turn, medians and ratios reported; into a pipe; with rules that hit;
# the peak memory on a large input; 10,000 small files rewritten in place;
# and both of the last again with --jobs (JOBS, 8).
#
#   bench/run.sh [--quick] [build-folder]   (default: build/release-lto, built if missing)
#
# --quick: corpora of 10 MB, 1,000 files, 3 rounds; done in under a minute.
# Settings by environment: ROUNDS (7), SIZE of the corpora (100M), BIG_SIZE
# of the memory run (1G), FILES (10000), WORK folder (<build>/bench-work).
# Programs write to /dev/null, so that the figures are the programs' own work
# and not the disk's. Not a test: nothing here runs in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
quick=false
if [ "${1:-}" = --quick ]; then
  quick=true
  shift
fi
build=${1:-build/release-lto}
if $quick; then
  rounds=${ROUNDS:-3}
  size=${SIZE:-10M}
  big_size=${BIG_SIZE:-100M}
  file_count=${FILES:-1000}
else
  rounds=${ROUNDS:-7}
  size=${SIZE:-100M}
  big_size=${BIG_SIZE:-1G}
  file_count=${FILES:-10000}
fi

missing=()
command -v nkf >/dev/null || missing+=(nkf)
command -v iconv >/dev/null || missing+=(libc-bin)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -x "$build/tolvane" ] || [ ! -x "$build/bench/make_corpus" ]; then
  if [ "$build" = build/release-lto ]; then
    cmake --preset release-lto >/dev/null
  fi
  cmake --build "$build" --parallel 4 >/dev/null
fi
build=$(cd "$build" && pwd)
tolvane=$build/tolvane
make_corpus=$build/bench/make_corpus
work=${WORK:-$build/bench-work}
mkdir -p "$work"
byteloop=$work/byteloop
[ "$byteloop" -nt "$source_dir/bench/byteloop.cc" ] ||
  c++ -O2 -o "$byteloop" "$source_dir/bench/byteloop.cc"
cd "$work"

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs, $(uname -sr)"
echo "compiler: $(c++ --version | head -1); build: $build; $(date -u +%Y-%m-%d)"
echo

: >empty.def
"$make_corpus" rules bench300.def
"$make_corpus" unused-rules unused300.def
for kind in mixed kanji ascii; do
  file=$kind-$size.txt
  [ -s "$file" ] || "$make_corpus" "$kind" "$size" "$file"
done
# The UTF-8 form of the mixed corpus; what CP932 cannot decode is dropped.
[ -s "mixed-$size.utf8.txt" ] || iconv -c -f CP932 -t UTF-8 "mixed-$size.txt" >"mixed-$size.utf8.txt" || true
delivered=$source_dir/tolvane.def

now() { echo "${EPOCHREALTIME/,/.}"; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# Runs each labelled command of a set in turn, ROUNDS times, on one input;
# prints the median time, MB/s, the ratios to the first command (the
# reference) and to nkf, and the peak resident memory. The medians stay in
# med[label] for ratios between rows.
declare -a labels commands
declare -A med
compare() {
  local input=$1
  local bytes
  bytes=$(stat -L -c %s "$input")
  # Each input as reading it from the disk leaves it in the page cache. A
  # file cached for hours may be held in small pieces once the system has
  # reclaimed memory around it, and every program here then reads the same
  # bytes a tenth to a sixth slower: dropped and read once, it is the same
  # in every run.
  dd if="$input" iflag=nocache count=0 status=none 2>/dev/null || true
  cat "$input" >/dev/null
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
  local -A median_of
  for i in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    median_of[$i]=$(median ${times[$i]})
    med[${labels[$i]}]=${median_of[$i]}
  done
  local ref_time=${median_of[0]} nkf_time=""
  for i in "${!commands[@]}"; do
    [ "${labels[$i]}" = nkf ] && nkf_time=${median_of[$i]}
  done
  printf '%s: %s bytes, %d rounds, medians\n' "$input" "$bytes" "$rounds"
  printf '  %-30s %8s %9s %11s %8s %10s\n' program seconds MB/s "x ${labels[0]}" "x nkf" "peak RSS"
  for i in "${!commands[@]}"; do
    local t=${median_of[$i]}
    local mbs x_ref x_nkf=-
    mbs=$(calc "$bytes / 1048576 / $t")
    x_ref=$(printf '%.2f' "$(calc "$ref_time / $t")")
    [ -n "$nkf_time" ] && x_nkf=$(printf '%.2f' "$(calc "$nkf_time / $t")")
    printf '  %-30s %8.3f %9.1f %11s %8s %7s KB\n' "${labels[$i]}" "$t" "$mbs" "$x_ref" "$x_nkf" "${rss[$i]}"
  done
  echo
}

nkf_args="-S -s -m0 -X -Z1 -Lw"

for kind in mixed kanji ascii; do
  labels=(byteloop "tolvane -" "tolvane - no rules" nkf)
  commands=("$byteloop sjis" "TLVDEF=$delivered $tolvane -" "TLVDEF=empty.def $tolvane -" "nkf $nkf_args")
  if [ $kind = kanji ]; then
    # "300 unused": every lookup made, none hits; "300 rules": some 5 % of
    # the characters are replaced.
    labels+=("tolvane - 300 unused" "tolvane - 300 rules")
    commands+=("TLVDEF=unused300.def $tolvane -" "TLVDEF=bench300.def $tolvane -")
  fi
  compare "$kind-$size.txt"
  if [ $kind = kanji ]; then
    printf '  300 rules that hit: %.2f of no rules; 300 that never hit: %.2f\n\n' \
      "$(calc "${med["tolvane - no rules"]} / ${med["tolvane - 300 rules"]}")" \
      "$(calc "${med["tolvane - no rules"]} / ${med["tolvane - 300 unused"]}")"
  fi
done

# Into a pipe: the reader at the other end wakes once a write.
labels=("tolvane - >/dev/null" "tolvane - | cat >/dev/null")
commands=("TLVDEF=$delivered $tolvane -" "TLVDEF=$delivered $tolvane - | cat")
compare "mixed-$size.txt"
printf '  into a pipe: %.2f of the run into /dev/null\n\n' \
  "$(calc "${med["tolvane - >/dev/null"]} / ${med["tolvane - | cat >/dev/null"]}")"

# UTF-8: iconv only decodes, the converter converts as well. The UTF-8 modes
# are held to the Shift-JIS run: --to=utf-8 on the same input, --from=utf-8
# on the UTF-8 form, in bytes per second of each one's own input.
labels=("iconv -f CP932 -t UTF-8" "tolvane --to=utf-8 -" "tolvane - (Shift-JIS out)")
commands=("iconv -c -f CP932 -t UTF-8" "TLVDEF=$delivered $tolvane --to=utf-8 -"
          "TLVDEF=$delivered $tolvane -")
compare "mixed-$size.txt"
labels=("iconv -f UTF-8 -t UTF-8" "tolvane --from=utf-8 -")
commands=("iconv -c -f UTF-8 -t UTF-8" "TLVDEF=$delivered $tolvane --from=utf-8 -")
compare "mixed-$size.utf8.txt"
sjis_rate=$(calc "$(stat -L -c %s "mixed-$size.txt") / ${med["tolvane - (Shift-JIS out)"]}")
utf8_rate=$(calc "$(stat -L -c %s "mixed-$size.utf8.txt") / ${med["tolvane --from=utf-8 -"]}")
printf '  --to=utf-8: %.2f of the Shift-JIS run; --from=utf-8: %.2f of its bytes per second\n\n' \
  "$(calc "${med["tolvane - (Shift-JIS out)"]} / ${med["tolvane --to=utf-8 -"]}")" \
  "$(calc "$utf8_rate / $sjis_rate")"

# Peak memory on a large input: the converter streams, so it stays flat.
[ -s "big-$big_size.txt" ] || "$make_corpus" mixed "$big_size" "big-$big_size.txt"
TLVDEF=bench300.def /usr/bin/time -v "$tolvane" - <"big-$big_size.txt" 2>.rss >/dev/null
echo "big-$big_size.txt: $(stat -L -c %s "big-$big_size.txt") bytes, tolvane - with 300 rules: peak RSS" \
  "$(awk -F': ' '/Maximum resident/ {print $2}' .rss) KB"
echo

# Small files rewritten in place, each program on a fresh copy. 100 files a
# subdirectory: the converter searches at most 200 entries per directory, so
# one pattern, */*.txt, reaches them all in one process.
files=files-$file_count
if [ ! -d "$files" ] || [ "$(find "$files" -name "*.txt" | wc -l)" -ne "$file_count" ]; then
  rm -rf "$files"
  "$make_corpus" files "$file_count" "$files"
fi
files_bytes=$(find "$files" -name '*.txt' -exec cat {} + | wc -c)
declare -a tolvane_times nkf_times
for ((round = 0; round < rounds; round++)); do
  for program in tolvane nkf; do
    rm -rf "copy-$program"
    cp -r "$files" "copy-$program"
    sync
    start=$(now)
    if [ $program = tolvane ]; then
      (cd copy-tolvane && TLVDEF=$work/empty.def "$tolvane" '*/*.txt' >/dev/null 2>&1) ||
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
t_tolvane=$(median "${tolvane_times[@]}")
t_nkf=$(median "${nkf_times[@]}")
echo "$file_count files, $files_bytes bytes, in place, $rounds rounds, medians:"
printf '  %8.3f s  %6.1f us a file  %s\n' "$t_tolvane" "$(calc "$t_tolvane * 1000000 / $file_count")" \
  "tolvane '*/*.txt' (expanded by the converter)"
printf '  %8.3f s  %6.1f us a file  %s\n' "$t_nkf" "$(calc "$t_nkf * 1000000 / $file_count")" \
  "nkf $nkf_args --overwrite */*.txt"
printf '  tolvane is %.2f times as fast\n' "$(calc "$t_nkf / $t_tolvane")"
rm -rf copy-tolvane copy-nkf

# Every core: the large corpus through the filter, and the small files in
# place, each on one core and with --jobs=$JOBS (8 unless set), in turn.
jobs=${JOBS:-8}
labels=("tolvane -" "tolvane --jobs=$jobs -")
commands=("TLVDEF=$delivered $tolvane -" "TLVDEF=$delivered $tolvane --jobs=$jobs -")
rounds_before=$rounds
rounds=${BIG_ROUNDS:-3}
compare "big-$big_size.txt"
rounds=$rounds_before
printf '  --jobs=%s: %.2f times the one-core run (peak RSS above)\n\n' "$jobs" \
  "$(calc "${med["tolvane -"]} / ${med["tolvane --jobs=$jobs -"]}")"

declare -a one_times jobs_times
for ((round = 0; round < rounds; round++)); do
  for run in one jobs; do
    rm -rf "copy-$run"
    cp -r "$files" "copy-$run"
    sync
    option=
    [ $run = jobs ] && option=--jobs=$jobs
    start=$(now)
    (cd "copy-$run" && TLVDEF=$work/empty.def "$tolvane" $option '*/*.txt' >/dev/null 2>&1) ||
      { echo "tolvane $option failed on the small files" >&2; exit 1; }
    end=$(now)
    if [ $run = one ]; then
      one_times+=("$(calc "$end - $start")")
    else
      jobs_times+=("$(calc "$end - $start")")
    fi
  done
done
t_one=$(median "${one_times[@]}")
t_jobs=$(median "${jobs_times[@]}")
echo "$file_count files in place, $rounds rounds, medians:"
printf '  %8.3f s  %6.1f us a file  %s\n' "$t_one" "$(calc "$t_one * 1000000 / $file_count")" \
  "tolvane '*/*.txt'"
printf '  %8.3f s  %6.1f us a file  %s\n' "$t_jobs" "$(calc "$t_jobs * 1000000 / $file_count")" \
  "tolvane --jobs=$jobs '*/*.txt'"
printf '  --jobs=%s: %.2f times the one-core run\n' "$jobs" "$(calc "$t_one / $t_jobs")"
rm -rf copy-one copy-jobs
