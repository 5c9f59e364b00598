"""What the module's tests share: the built converter, run as a filter."""
import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def tolvane_exe():
    return os.environ["TOLVANE_EXE"]


@pytest.fixture(scope="session")
def source_dir():
    return os.environ["TOLVANE_SOURCE_DIR"]


@pytest.fixture(scope="session")
def empty_definitions(tmp_path_factory):
    path = tmp_path_factory.mktemp("definitions") / "empty.def"
    path.write_bytes(b"")
    return str(path)


@pytest.fixture(scope="session")
def run_filter(tolvane_exe, empty_definitions):
    """Runs `tolvane [text options] [switches] -` on the bytes and returns its
    standard output; the text options say Shift-JIS unless given."""

    def run(data, definitions=None, switches=(), stdin=None, text_options=("--from=sjis",)):
        env = dict(os.environ, LC_ALL="C", TLVDEF=definitions or empty_definitions)
        done = subprocess.run([tolvane_exe, *text_options, *switches, "-"], input=data,
                              stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                              check=True)
        return done.stdout

    return run
