#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#
#   fuzz/run.sh ci [RUNS]               each target for RUNS executions (default
#                                       20000) from its committed seeds, seed 1:
#                                       deterministic and quick, as CI runs it
#   fuzz/run.sh SECONDS [TARGET ...]    the targets (default all), in parallel,
#                                       for SECONDS each; the corpus grows in
#                                       build/fuzz/corpus/TARGET
#
# A failing input is written as build/fuzz/crash-*; once its fault is fixed,
# keep it as a seed under fuzz/corpus/TARGET so that CI runs it for ever.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(patterns braces definitions patcher stages utf8_equation utf8_bytes utf8_output)
mode=${1:-ci}
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

if [ "$mode" = ci ]; then
  runs=${1:-20000}
  for t in "${all[@]}"; do
    corpus=build/fuzz/ci-corpus/$t
    rm -rf "$corpus" && mkdir -p "$corpus"
    cp fuzz/corpus/$t/* "$corpus"/
    # The limit catches a hang, not a slow input: on a loaded machine the
    # slowest seeds of the reference matchers take a few seconds.
    if ! build/fuzz/fuzz_$t -runs="$runs" -seed=1 -timeout=60 -artifact_prefix=build/fuzz/ \
         "$corpus" > build/fuzz/$t-ci.log 2>&1; then
      tail -40 build/fuzz/$t-ci.log >&2
      echo "fuzz_$t failed (log build/fuzz/$t-ci.log)" >&2
      exit 1
    fi
    echo "fuzz_$t: $runs runs, clean"
  done
  exit 0
fi

seconds=$mode
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
pids=()
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  cp -n fuzz/corpus/$t/* "$corpus"/ 2>/dev/null || true
  build/fuzz/fuzz_$t -max_total_time="$seconds" -timeout=10 -artifact_prefix=build/fuzz/ \
    -print_final_stats=1 "$corpus" > build/fuzz/$t.log 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=clean; else result=FAILED; status=1; fi
  runs=$(grep -E '^stat::number_of_executed_units' build/fuzz/$t.log | awk '{print $2}' || true)
  cov=$(grep -E '(DONE|pulse|REDUCE|NEW) +cov' build/fuzz/$t.log | tail -1 |
        sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/cov \1, features \2/' || true)
  echo "fuzz_$t: $result, ${runs:-?} executions, ${cov:-?} (log build/fuzz/$t.log)"
done
exit $status
