#!/usr/bin/python3
"""The Python module's benchmark, beside the program on the same corpora.

    /usr/bin/python3 bench/python_bench.py [build-folder]    (default build/python)

Measure an optimised build, the module built as the program is:
    cmake --preset release-lto -B build/python-lto -DTOLVANE_PYTHON=ON
    cmake --build build/python-lto --parallel 4
    /usr/bin/python3 bench/python_bench.py build/python-lto

1. The 100 MB mixed corpus, without rules and with the delivered tolvane.def:
   `tolvane --from=sjis -` of the same build as a whole process (its start,
   loading the definition file, reading the file from the page cache,
   converting, writing to /dev/null), against converter.convert(data) on a
   Converter made beforehand: the call, the result object and its freeing,
   as a caller pays them, but not reading the file, which the caller has
   done. A third figure adds reading the file and writing the result to
   /dev/null.
2. The 1 GB mixed corpus: the Dask recipe's convert_big_file on a LocalCluster
   of 8 worker processes, against one `tolvane -` process, `tolvane --jobs=8 -`
   and 8 threads sharing one Converter in one process.

Rounds are taken in turn and medians printed. The cluster is started once,
outside the timing. Settings by environment: ROUNDS (5), SIZE (100M),
BIG_SIZE (1G; 0 leaves the second part out), WORKERS (8), WORK folder (<build>/bench-work, shared with
bench/run.sh). Not a test: nothing here runs in CI.
"""
import concurrent.futures
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
source_dir = os.path.dirname(here)
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(source_dir, "build/python"))
sys.path[:0] = [os.path.join(build, "python"), os.path.join(source_dir, "examples")]

import tolvane  # noqa: E402
import dask_corpus  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

rounds = int(os.environ.get("ROUNDS", "5"))
size = os.environ.get("SIZE", "100M")
big_size = os.environ.get("BIG_SIZE", "1G")
workers = int(os.environ.get("WORKERS", "8"))
work = os.environ.get("WORK", os.path.join(build, "bench-work"))
os.makedirs(work, exist_ok=True)
exe = os.path.join(build, "tolvane")
empty = os.path.join(work, "empty.def")
open(empty, "wb").close()
delivered = os.path.join(build, "tolvane.def")


def corpus(name, amount):
    path = os.path.join(work, name)
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        subprocess.run([os.path.join(build, "bench", "make_corpus"), "mixed", amount, path],
                       check=True)
    return path


def run_program(path, *options, definitions=empty):
    with open(path, "rb") as f:
        subprocess.run([exe, "--from=sjis", *options, "-"], stdin=f, stdout=subprocess.DEVNULL,
                       check=True, env=dict(os.environ, LC_ALL="C", TLVDEF=definitions))


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def compare(label, bytes_, actions):
    times = {name: [] for name in actions}
    for _ in range(rounds):
        for name, action in actions.items():
            times[name].append(timed(action))
    base = statistics.median(times[next(iter(actions))])
    print(label)
    for name, values in times.items():
        median = statistics.median(values)
        print(f"  {name:44s} {median:8.3f} s  {bytes_ / median / 1e6:7.1f} MB/s  "
              f"x{base / median:5.2f}  (min {min(values):.3f}, max {max(values):.3f})")


def main():
    mixed = corpus("mixed.txt", size)
    data = open(mixed, "rb").read()
    print(f"machine: {os.cpu_count()} CPUs; build: {build}")
    for label, definitions in (("no rules", empty), ("delivered tolvane.def", delivered)):
        converter = tolvane.Converter(definitions)
        expected = subprocess.run([exe, "--from=sjis", "-"], input=data, stdout=subprocess.PIPE,
                                  check=True,
                                  env=dict(os.environ, LC_ALL="C", TLVDEF=definitions)).stdout
        assert converter.convert(data) == expected
        del expected

        def module_with_io():
            with open(mixed, "rb") as f, open(os.devnull, "wb") as out:
                out.write(converter.convert(f.read()))

        compare(f"{os.path.getsize(mixed)} bytes, mixed corpus, {label}:", len(data), {
            "tolvane - (process)": lambda: run_program(mixed, definitions=definitions),
            "converter.convert(data)": lambda: converter.convert(data),
            "read, converter.convert, write to /dev/null": module_with_io,
        })
    converter = tolvane.Converter()
    del data
    if big_size == "0":
        return

    big = corpus("big.txt", big_size)
    big_bytes = os.path.getsize(big)
    ranges = dask_corpus.line_partitions(big, 64)

    def threads_on_one_converter():
        def one(r):
            with open(big, "rb") as f:
                f.seek(r[0])
                return len(converter.convert(f.read(r[1] - r[0])))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            sum(pool.map(one, ranges))

    with LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        client.register_worker_plugin(dask_corpus.ConverterPlugin())
        compare(f"{big_bytes} bytes, mixed corpus, no rules, {workers} workers / threads:", big_bytes, {
            "tolvane - (one process)": lambda: run_program(big),
            f"tolvane --jobs={workers} -": lambda: run_program(big, f"--jobs={workers}"),
            f"Dask, LocalCluster of {workers} processes, 64 parts":
                lambda: dask_corpus.convert_big_file(client, big, os.devnull, 64),
            f"{workers} threads, one Converter, 64 parts": threads_on_one_converter,
        })


# Dask starts its workers by running this file anew; only the first run benchmarks.
if __name__ == "__main__":
    main()
