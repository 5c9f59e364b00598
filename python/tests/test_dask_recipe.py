"""The Dask recipe of examples/dask_corpus.py on a local cluster of worker processes."""
import os
import pathlib
import random
import subprocess

import pytest
from distributed import Client, LocalCluster

import dask_corpus
from sjis_streams import RULES, random_stream


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as c:
        c.register_worker_plugin(dask_corpus.ConverterPlugin(RULES))
        yield c


@pytest.fixture(scope="module")
def rules_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("rules") / "rules.def"
    path.write_bytes(RULES)
    return str(path)


def test_a_50_mb_file_in_8_partitions_equals_the_filter(client, tmp_path, rules_file, run_filter):
    rng = random.Random(50)
    blocks = [random_stream(rng, 100_000) for _ in range(8)]
    source = tmp_path / "big.txt"
    with open(source, "wb") as f:
        while f.tell() < 50_000_000:
            f.write(rng.choice(blocks))
    target = tmp_path / "big.out"
    assert len(dask_corpus.line_partitions(source, 8)) == 8

    dask_corpus.convert_big_file(client, source, target, 8)

    with open(source, "rb") as f:
        expected = run_filter(None, rules_file, stdin=f)
    assert target.read_bytes() == expected


@pytest.mark.parametrize("data", [
    pytest.param(b"", id="empty"),
    pytest.param(b"\xb6\xde\x82\x60" * 5000, id="no line feed at all"),
    pytest.param(b"\x82\x60,\xb6\xde\r\n" * 3000 + b"a\xb3\xde", id="no line feed at the end"),
    pytest.param(b"\r\n" * 10000, id="CR LF only"),
    pytest.param(b"\x83\x4a-1\r\n" * 3000 + b"x\x1ay\r\n" + b"\xb1\r\n" * 9000,
                 id="a Ctrl-Z in the fourth partition"),
    pytest.param(b"a\r\n" * 4000 + b"\x1a" + b"a\r\n" * 4000, id="a Ctrl-Z after a line feed"),
    pytest.param((b"\x83" * 3001 + b"\r\n") * 40, id="lines longer than a piece"),
])
def test_partitions_join_to_what_the_filter_writes(client, tmp_path, rules_file, run_filter, data):
    source = tmp_path / "in.txt"
    source.write_bytes(data)
    target = tmp_path / "out.txt"
    # Three ranges at a time at most: the later ones wait for the earlier.
    written = dask_corpus.convert_big_file(client, source, target, 8, in_flight=3)
    expected = run_filter(data, rules_file)
    assert target.read_bytes() == expected and written == len(expected)


def test_partitions_start_after_line_feeds_and_cover_the_file(tmp_path):
    rng = random.Random(7)
    data = random_stream(rng, 30000)
    source = tmp_path / "in.txt"
    source.write_bytes(data)
    ranges = dask_corpus.line_partitions(source, 8, block=16)
    assert ranges[0][0] == 0 and ranges[-1][1] == len(data)
    for (_, end), (start, _) in zip(ranges, ranges[1:]):
        assert end == start and data[start - 1] == ord("\n")


def tree_state(root):
    return {str(p.relative_to(root)): p.read_bytes()
            for p in sorted(pathlib.Path(root).rglob("*")) if p.is_file()}


def test_2000_files_in_20_folders_end_as_the_program_leaves_them(client, tmp_path, rules_file,
                                                                 tolvane_exe):
    rng = random.Random(2000)
    for side in ("program", "cluster"):
        (tmp_path / side).mkdir()
    for folder in range(20):
        for number in range(100):
            data = random_stream(rng, rng.choice([5, 100, 1000]))
            for side in ("program", "cluster"):
                path = tmp_path / side / f"dir{folder:02}" / f"file{number:03}.txt"
                path.parent.mkdir(exist_ok=True)
                path.write_bytes(data)
    # --from=sjis as the recipe's default says: a file of a few random bytes
    # may well look like UTF-8 to the program's guard.
    subprocess.run([tolvane_exe, "--from=sjis", "*/*.txt"], cwd=tmp_path / "program", check=True,
                   capture_output=True, env=dict(os.environ, LC_ALL="C", TLVDEF=rules_file))

    changed, failed = dask_corpus.convert_tree(client, tmp_path / "cluster")

    after = tree_state(tmp_path / "program")
    assert failed == []
    assert sum(name.endswith(".bak") for name in after) == changed > 1900
    assert tree_state(tmp_path / "cluster") == after
