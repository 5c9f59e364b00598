"""The module against the built converter: the same bytes for the same input."""
import itertools
import os
import pathlib
import random
import subprocess
import threading
import time

import pytest

import tolvane
from sjis_streams import RULES, UTF8_RULES, random_stream, random_text

SWITCHES = [
    dict(zip(("infer", "ascii_space", "comma_space"), values))
    for values in itertools.product((True, False), repeat=3)
]


def program_switches(infer, ascii_space, comma_space):
    return [flag for flag, on in (("-d", infer), ("-a", ascii_space), ("-c", comma_space))
            if not on]


@pytest.fixture(scope="module")
def rules_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("rules") / "rules.def"
    path.write_bytes(RULES)
    return path


@pytest.mark.parametrize("switches", SWITCHES, ids=lambda s: "-".join(k for k, v in s.items() if v) or "none")
def test_convert_equals_the_filter_on_random_streams(switches, rules_file, run_filter):
    rng = random.Random(str(switches))
    converters = [tolvane.Converter(**switches), tolvane.Converter(rules_file, **switches)]
    for n in range(12):
        data = random_stream(rng, rng.choice([1, 40, 4000, 20000]), ctrl_z=n % 4 == 3)
        for converter, definitions in zip(converters, (None, str(rules_file))):
            expected = run_filter(data, definitions, program_switches(**switches))
            assert converter.convert(data) == expected, data[:200]


@pytest.mark.parametrize("eol", ["crlf", "lf", "keep"])
def test_convert_with_each_line_end_equals_the_filter(eol, rules_file, run_filter):
    rng = random.Random(eol)
    converter = tolvane.Converter(rules_file)
    for n in range(8):
        data = random_stream(rng, rng.choice([1, 40, 4000, 20000]), ctrl_z=n % 4 == 3)
        expected = run_filter(data, str(rules_file), text_options=("--from=sjis", "--eol=" + eol))
        assert converter.convert(data, eol=eol) == expected, data[:200]


@pytest.fixture(scope="module")
def utf8_rules_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("rules") / "utf8.def"
    path.write_bytes(UTF8_RULES)
    return path


@pytest.mark.parametrize("eol", [None, "crlf", "lf", "keep"])
def test_normalize_equals_the_utf8_filter_on_random_text(eol, utf8_rules_file, run_filter):
    rng = random.Random(str(eol))
    options = ("--from=utf-8",) + (("--eol=" + eol,) if eol else ())
    for n in range(8):
        switches = rng.choice(SWITCHES)
        converter = tolvane.Converter(utf8_rules_file, **switches)
        text = random_text(rng, rng.choice([1, 40, 4000, 20000]), ctrl_z=n % 4 == 3)
        expected = run_filter(text.encode(), str(utf8_rules_file), program_switches(**switches),
                              text_options=options).decode()
        normalized = converter.normalize(text, eol=eol) if eol else converter.normalize(text)
        assert normalized == expected, text[:100]


@pytest.mark.parametrize("eol", ["crlf", "lf", "keep"])
def test_normalize_of_cp932_text_is_the_conversion_of_its_shift_jis_form(eol, utf8_rules_file):
    # Text that CP932 holds, in its canonical form (encoding it back gives the
    # same bytes), in lines short enough to be converted whole in both modes.
    rng = random.Random("equation " + eol)
    for n in range(10):
        switches = rng.choice(SWITCHES)
        converter = tolvane.Converter(utf8_rules_file, **switches)
        sjis = random_text(rng, rng.choice([10, 2000]), ctrl_z=n == 5,
                           long_lines=False).encode("cp932", "ignore")
        text = sjis.decode("cp932")
        assert text.encode("cp932") == sjis
        expected = converter.convert(sjis, eol=eol).decode("cp932")
        assert converter.normalize(text, eol=eol) == expected, text[:100]


def test_normalize_raises_unicode_error_for_a_replacement_without_utf8_form(rules_file):
    # The rules replace U+3314 (0x8760) by 0x80 "A" 0xFD, which CP932 cannot decode.
    converter = tolvane.Converter(rules_file)
    assert converter.normalize("\u2460x") == "(1)x"
    with pytest.raises(UnicodeError, match="2 bytes not in CP932; the first in line 2 at byte offset 1"):
        converter.normalize("a\nb\u3314")


def test_convert_of_the_pc98_memo_equals_the_filter_and_the_expected_file(source_dir, run_filter):
    fixtures = pathlib.Path(source_dir, "tests", "fixtures")
    delivered = pathlib.Path(source_dir, "tolvane.def")
    data = (fixtures / "pc98_memo.txt").read_bytes()
    converted = tolvane.Converter(delivered).convert(data)
    assert converted == run_filter(data, str(delivered))
    assert converted == (fixtures / "pc98_memo.expected.txt").read_bytes()


def test_convert_of_inputs_of_many_windows_equals_the_filter(rules_file, run_filter):
    # The input is taken in windows of 256 KiB: streams of several, a line
    # longer than one across its ends, and a Ctrl-Z in the third.
    rng = random.Random(256)
    converter = tolvane.Converter(rules_file)
    stream = random_stream(rng, 300_000)
    long_line = b"a" + b"\x82\x60" * 200_000 + b"\r\n"
    window = 256 * 1024
    for data in (stream, stream[:window - 1] + long_line + stream[window:],
                 stream[:2 * window + 77] + b"\x1a" + stream):
        assert converter.convert(data) == run_filter(data, str(rules_file)), len(data)


@pytest.mark.parametrize("data", [
    pytest.param(b"\xb1" * 300_000, id="half-width kana, twice as long"),
    pytest.param(b"\xa0" * 300_000 + b"\n", id="0xA0, two spaces each"),
    pytest.param(b",\n" * 150_000, id="commas and line feeds, twice as long"),
    pytest.param(b"\x87\x40" * 100_000, id="a rule of three bytes for two"),
])
def test_output_much_longer_than_the_input(data, rules_file, run_filter):
    assert tolvane.Converter(rules_file).convert(data) == run_filter(data, str(rules_file))


@pytest.mark.parametrize("data, expected", [
    (b"", b""),
    (b"\x82\x60\x82\x82\r\n\x1a\x82\x60", b"Ab\r\n"),
    (b"\xb6\xde\xb2\xc4\xde\x82\x75\x82\x85\x82\x92\x82\x51\x82\xcc\x90\xe0\x96\xbe,\xc3\xbd\xc4-1\n",
     b"\x83\x4b\x83\x43\x83\x68 Ver2 \x82\xcc\x90\xe0\x96\xbe, \x83\x65\x83\x58\x83\x67\x81\x5b 1\r\n"),
])
def test_convert_without_rules(data, expected):
    assert tolvane.Converter().convert(data) == expected


def test_faulty_definition_lines_are_reported_as_the_program_reports_them(tmp_path, tolvane_exe):
    lines = [
        b"/\x81\x40/ /",        # good
        b"no delimiter again",   # one delimiter only
        b"/\x81\x41/x",          # no third delimiter
        b"/\x82\xa0\x82/x/",     # source of three bytes
        b"//x/",                 # empty source
        b"/ab/c/",               # not a double-byte character
        b"/\x81\x42/" + b"x" * 40 + b"/",
        b"# comment",
        b"/\x81\x43/y/",         # good
        b"last",                 # the last line, without a line end
    ]
    contents = b"\r\n".join(lines)
    path = tmp_path / "faulty.def"
    path.write_bytes(contents)

    converter = tolvane.Converter(path)
    assert [(r.line, r.text) for r in converter.reports] == [
        (2, lines[1]), (3, lines[2]), (4, lines[3]), (5, lines[4]), (6, lines[5]), (7, lines[6]),
        (10, lines[9])]
    assert [r.line for r in tolvane.Converter.from_bytes(contents).reports] == [2, 3, 4, 5, 6, 7, 10]
    # The good rules still apply.
    assert converter.convert(b"\x81\x40\x81\x43") == b" y"

    # The program prints the same reports, each with its Shift-JIS message.
    expected_stderr = b""
    for r in converter.reports:
        line_end = b"\r\n" if r.line < 10 else b""
        expected_stderr += (str(path).encode() + b"(%d): " % r.line + r.text + line_end + b" <"
                        + r.message.encode("cp932") + b">\r\n")
    done = subprocess.run([tolvane_exe, "-"], input=b"", capture_output=True,
                          env=dict(os.environ, LC_ALL="C", TLVDEF=str(path)), check=True)
    assert done.stderr == expected_stderr


@pytest.mark.parametrize("name, error", [
    ("missing.def", FileNotFoundError),
    (".", IsADirectoryError),
])
def test_an_unreadable_definition_file_raises_oserror_with_its_path(tmp_path, name, error):
    path = tmp_path / name
    with pytest.raises(error) as raised:
        tolvane.Converter(path)
    assert raised.value.filename == path


def test_a_definition_path_may_be_str_or_pathlike(rules_file):
    data = b"\x87\x40\x87\x41"
    assert tolvane.Converter(str(rules_file)).convert(data) == b"(1)\x83\x4a"
    assert tolvane.Converter(rules_file).convert(data) == b"(1)\x83\x4a"
    assert tolvane.Converter.from_bytes(RULES).convert(data) == b"(1)\x83\x4a"


def test_wrong_arguments_raise():
    converter = tolvane.Converter()
    with pytest.raises(TypeError):
        converter.convert("text")
    with pytest.raises(ValueError):
        converter.convert(b"x", eol="cr")
    with pytest.raises(TypeError):
        tolvane.Converter(None, False)  # the switches are keywords only
    with pytest.raises(TypeError):
        converter.normalize(b"bytes")
    with pytest.raises(UnicodeEncodeError):
        converter.normalize("a lone surrogate \udc80")
    with pytest.raises(ValueError):
        converter.normalize("x", eol="crlf ")


def test_one_converter_serves_eight_threads(utf8_rules_file):
    converter = tolvane.Converter(utf8_rules_file)
    rng = random.Random(8)
    inputs = [random_stream(rng, rng.choice([10, 5000, 50000])) for _ in range(32)]
    inputs += [random_text(rng, rng.choice([10, 5000, 50000])) for _ in range(16)]

    def run(data):
        return converter.convert(data) if isinstance(data, bytes) else converter.normalize(data)

    expected = [run(data) for data in inputs]
    results = [[None] * len(inputs) for _ in range(8)]
    start = threading.Barrier(8)

    def work(t):
        start.wait()
        for round_ in range(3):
            order = list(range(len(inputs)))
            random.Random(t * 10 + round_).shuffle(order)
            for i in order:
                out = run(inputs[i])
                if results[t][i] is not None:
                    assert out == results[t][i]
                results[t][i] = out

    threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(r == expected for r in results)


@pytest.mark.parametrize("call", ["convert", "normalize"])
def test_other_threads_run_while_one_converts(call):
    # While a call holds the GIL, no other thread runs a single bytecode: the
    # main thread's clock readings below leave a gap over the whole middle
    # of the conversion, unless the conversion lets go of the GIL.
    converter = tolvane.Converter()
    data = b"\x82\x60\xb6\xde,a-\r\n" * 4_000_000
    if call == "normalize":
        data = data.decode("cp932")
    span = []

    def work():
        start = time.perf_counter()
        getattr(converter, call)(data)
        span.extend([start, time.perf_counter()])

    readings = []
    thread = threading.Thread(target=work)
    thread.start()
    while thread.is_alive():
        readings.append(time.perf_counter())
    thread.join()
    start, end = span
    quarter = (end - start) / 4
    assert sum(start + quarter < t < end - quarter for t in readings) > 100


def tree_state(folder):
    """Every name in the folder, hidden ones included, with its bytes."""
    return {p.name: None if p.is_dir() else p.read_bytes()
            for p in sorted(pathlib.Path(folder).iterdir())}


@pytest.mark.parametrize("from_, to", [("sjis", None), ("sjis", "utf-8"), ("utf-8", None),
                                       ("utf-8", "sjis")])
def test_convert_file_leaves_what_the_program_leaves(from_, to, tmp_path, tolvane_exe,
                                                     utf8_rules_file):
    rng = random.Random(f"{from_} {to}")
    files = {"empty.txt": b"", "done.txt": b"abc\r\n", "f0.bak": b"an older backup"}
    for i in range(6):
        units = rng.choice([10, 1000, 5000])
        if from_ == "sjis" and to is None:
            data = random_stream(rng, units, ctrl_z=i == 3)
        else:
            # Text that the other encoding can hold, so that the run succeeds.
            text = random_text(rng, units, ctrl_z=i == 3).encode("cp932", "ignore")
            data = text if from_ == "sjis" else text.decode("cp932").encode()
        files[f"f{i}.txt"] = data
    for side in ("program", "module"):
        (tmp_path / side).mkdir()
        for name, data in files.items():
            (tmp_path / side / name).write_bytes(data)
    names = sorted(n for n in files if n.endswith(".txt"))
    options = [f"--from={from_}"] + ([f"--to={to}"] if to else [])
    subprocess.run([tolvane_exe, *options, *names], cwd=tmp_path / "program", check=True,
                   capture_output=True,
                   env=dict(os.environ, LC_ALL="C", TLVDEF=str(utf8_rules_file)))

    converter = tolvane.Converter(utf8_rules_file)
    changed = {n: converter.convert_file(tmp_path / "module" / n, from_=from_, to=to)
               for n in names}

    after = tree_state(tmp_path / "program")
    assert tree_state(tmp_path / "module") == after
    assert changed == {n: after[n] != files[n] for n in names}
    assert not changed["empty.txt"] and "empty.bak" not in after


def test_convert_file_errors_leave_the_file_as_it_was(tmp_path):
    converter = tolvane.Converter()
    (tmp_path / "sub").mkdir()
    (tmp_path / "old.bak").write_bytes(b"\x82\x60")
    (tmp_path / "pc98.txt").write_bytes(b"\x86\xa2 box\r\n")  # no CP932 character
    (tmp_path / "emoji.txt").write_bytes("\U0001f600\n".encode())
    (tmp_path / "pc98.bak").write_bytes(b"an older backup")
    before = tree_state(tmp_path / ".")
    for path, kwargs, error in [
        (tmp_path / "missing.txt", {}, FileNotFoundError),
        (tmp_path / "sub", {}, IsADirectoryError),
        (tmp_path / "old.bak", {}, ValueError),
        (tmp_path / "pc98.txt", {"to": "utf-8"}, UnicodeError),
        (tmp_path / "emoji.txt", {"from_": "utf-8", "to": "sjis"}, UnicodeError),
        (tmp_path / "pc98.txt", {"from_": "cp932"}, ValueError),
        (tmp_path / "pc98.txt", {"to": "utf8"}, ValueError),
    ]:
        with pytest.raises(error) as raised:
            converter.convert_file(path, **kwargs)
        if isinstance(raised.value, OSError):
            assert raised.value.filename == path
    # Nothing changed, no backup was made, no hidden file of ours is left.
    assert tree_state(tmp_path / ".") == before
