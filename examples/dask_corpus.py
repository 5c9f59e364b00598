"""Converting a Shift-JIS corpus with tolvane on a Dask cluster: a recipe to copy.

Two jobs:

* convert_big_file: one big Shift-JIS file, cut into partitions at line feeds,
  converted by the workers and written back in order, by the workers, into
  the target. The result is exactly what
  `tolvane --from=sjis - < source > target` writes.
* convert_tree: every *.txt below a folder rewritten in place by the workers,
  with the same safety and the same backups as the converter's.

Each worker makes its Converter once, through a worker plugin, and keeps it
for every task: loading a definition file per file would cost more than
converting a small one. The definition file is read once, by the client, and
its bytes travel to the workers, so the workers need no copy of it.

Run as a script on a machine of its own (a LocalCluster):

    python3 dask_corpus.py big SOURCE TARGET [DEFINITIONS]
    python3 dask_corpus.py tree FOLDER [DEFINITIONS]

On a real cluster, pass the scheduler's address to Client() instead, and see
that every worker can import tolvane and this file, and reach the source and
the target under the same paths as the client (a shared file system).
"""
import collections
import itertools
import os
import sys

from distributed import Client, LocalCluster, WorkerPlugin, get_worker

import tolvane

PLUGIN_NAME = "tolvane-converter"
CTRL_Z = b"\x1a"


class ConverterPlugin(WorkerPlugin):
    """Gives each worker one Converter, made when the worker starts."""

    name = PLUGIN_NAME

    def __init__(self, definitions: bytes = b"", **switches):
        self.definitions = definitions
        self.switches = switches
        self.converter = None

    @classmethod
    def from_file(cls, path, **switches):
        with open(path, "rb") as f:
            return cls(f.read(), **switches)

    def setup(self, worker):
        self.converter = tolvane.Converter.from_bytes(self.definitions, **self.switches)


def worker_converter() -> "tolvane.Converter":
    """The Converter of the worker this task runs on."""
    return get_worker().plugins[PLUGIN_NAME].converter


# A folder tree -----------------------------------------------------------

def text_files(root, suffix=".txt"):
    """Every file below `root` whose name ends in `suffix` (in any case),
    leaving out hidden files and folders, as the converter's wildcards do."""
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
        found += [os.path.join(folder, n) for n in sorted(names)
                  if not n.startswith(".") and n.lower().endswith(suffix)]
    return found


def convert_paths(paths, from_="sjis", to=None):
    """Rewrites each file in place with its backup, as the converter does;
    returns how many changed and, for each that failed, its name and why."""
    converter = worker_converter()
    changed = 0
    failed = []
    for path in paths:
        try:
            changed += converter.convert_file(path, from_=from_, to=to)
        except (OSError, ValueError) as error:  # UnicodeError is a ValueError
            failed.append((path, str(error)))
    return changed, failed


def convert_tree(client, root, from_="sjis", to=None, batch=100):
    """Converts every .txt file below `root` in place on the cluster's
    workers, `batch` files to a task (a task per file would cost more than a
    small file's conversion). Returns the number of files that changed and
    the list of those that could not be converted, with the reason."""
    paths = text_files(root)
    futures = [client.submit(convert_paths, paths[i:i + batch], from_, to, pure=False)
               for i in range(0, len(paths), batch)]
    changed = 0
    failed = []
    for count, failures in client.gather(futures):
        changed += count
        failed += failures
    return changed, failed


# One big file ------------------------------------------------------------

def line_partitions(path, count, block=1 << 16):
    """Cuts the file into at most `count` byte ranges (start, end) of about
    equal size, each starting at the file's start or right after a line feed.

    The converter keeps nothing from one line to the next, and a CR LF never
    straddles such a cut, so converting the ranges one by one and joining
    the results gives the bytes of converting the whole file."""
    size = os.path.getsize(path)
    starts = [0]
    with open(path, "rb") as f:
        for i in range(1, count):
            position = max(size * i // count, starts[-1])
            f.seek(position)
            while True:
                chunk = f.read(block)
                if not chunk:
                    position = size
                    break
                lf = chunk.find(b"\n")
                if lf >= 0:
                    position += lf + 1
                    break
                position += len(chunk)
            if position >= size:
                break
            if position > starts[-1]:
                starts.append(position)
    return list(zip(starts, starts[1:] + [size]))


def convert_range(path, start, end):
    """Converts one range of the file; also tells whether it held a Ctrl-Z."""
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read(end - start)
    return worker_converter().convert(data), CTRL_Z in data


def converted_size(result):
    return len(result[0]), result[1]


def write_at(result, target, offset):
    """Writes a converted range into the target at its place."""
    with open(target, "r+b") as f:
        f.seek(offset)
        f.write(result[0])
    return len(result[0])


def finished(future):
    """True when the task is done; raises its error if it failed."""
    if not future.done():
        return False
    future.result()
    return True


def convert_big_file(client, source, target, partitions, in_flight=None):
    """Converts `source` into `target` on the cluster's workers.

    The converted ranges stay on the workers that made them: once the sizes
    of all ranges before one are known, its place in the target is, and its
    worker writes it there. So no text passes through the client, and no
    more than `in_flight` ranges (by default two per worker) are converted
    ahead of the one whose place is being worked out.

    The Ctrl-Z rule: a Ctrl-Z ends the text wherever it stands. Its range's
    conversion already stops there, and every range after the first one
    holding a Ctrl-Z is left out."""
    ranges = iter(line_partitions(source, partitions))
    if in_flight is None:
        in_flight = 2 * max(1, len(client.scheduler_info()["workers"]))
    open(target, "wb").close()
    pending = collections.deque()
    writes = []
    offset = 0

    def submit_next(count):
        for start, end in itertools.islice(ranges, count):
            converted = client.submit(convert_range, source, start, end, pure=False)
            # Asked of the worker that holds the range: only two numbers travel.
            pending.append((converted, client.submit(converted_size, converted, pure=False)))

    try:
        submit_next(in_flight)
        while pending:
            converted, size = pending.popleft()
            length, ended = size.result()
            writes.append(client.submit(write_at, converted, target, offset, pure=False))
            offset += length
            if ended:
                break
            submit_next(1)
            writes = [w for w in writes if not finished(w)]
        for w in writes:
            w.result()
    finally:
        client.cancel([f for pair in pending for f in pair])
    return offset


USAGE = """usage: dask_corpus.py big SOURCE TARGET [DEFINITIONS]
       dask_corpus.py tree FOLDER [DEFINITIONS]"""


def main(argv):
    if len(argv) >= 4 and argv[1] == "big":
        definitions = argv[4:5]
    elif len(argv) >= 3 and argv[1] == "tree":
        definitions = argv[3:4]
    else:
        sys.exit(USAGE)
    plugin = ConverterPlugin.from_file(definitions[0]) if definitions else ConverterPlugin()
    workers = os.cpu_count() or 1
    with LocalCluster(n_workers=workers, threads_per_worker=1) as cluster, \
            Client(cluster) as client:
        client.register_worker_plugin(plugin)
        if argv[1] == "big":
            # Partitions of some 64 MB, at least one per worker.
            size = os.path.getsize(argv[2])
            convert_big_file(client, argv[2], argv[3], max(workers, size >> 26))
            return
        changed, failed = convert_tree(client, argv[2])
        for path, reason in failed:
            print(reason, file=sys.stderr)
        print(f"{changed} files changed, {len(failed)} failed")
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv)
