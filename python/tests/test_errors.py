"""Failures as ZizavazError, in the words of the library's last error."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import zizavaz
from zizavaz._errors import ERROR_TEXTS
from conftest import CMYK, SRGB, TREE


def tool_error_table() -> dict:
    """The tool's table of last errors and their words (tools/**/errors.cpp), by number."""
    sources = sorted(TREE.glob("tools/**/errors.cpp"))
    assert sources, "the tool's errors.cpp is not in the tree"
    values = {}
    for name, value in re.findall(r"#define ((?:ERROR|E)_\w+) \(?(?:\(LONG\))?(\w+?)L\)?$",
                                  (TREE / "include/zizavaz_types.h").read_text(), re.M):
        values[name] = int(value, 0) & 0xFFFFFFFF
    entries = re.findall(r'\{(?:static_cast<DWORD>\()?((?:ERROR|E)_\w+)\)?, "([^"]*)"\}', sources[0].read_text())
    assert len(entries) > 20
    return {values[name]: text for name, text in entries}


def test_the_words_are_the_tools():
    assert ERROR_TEXTS == tool_error_table()


def test_a_profile_the_module_cannot_read(tmp_path: Path):
    # A header that passes the library, and no tag table behind it.
    broken = zizavaz.Profile.from_bytes(open(SRGB, "rb").read()[:200], "the cut profile")
    with pytest.raises(zizavaz.ZizavazError) as caught:
        zizavaz.Transform(broken, CMYK)
    assert caught.value.code == 2011
    assert str(caught.value) == f"cannot make a transform into '{CMYK}': not a valid ICC profile (error 2011)"


def test_device_links_are_refused():
    data = bytearray(open(SRGB, "rb").read())
    data[12:16] = b"link"
    with pytest.raises(zizavaz.ZizavazError, match="a device link profile"):
        zizavaz.Transform(bytes(data), CMYK)


def run(code: str, **env: str) -> subprocess.CompletedProcess:
    environment = dict(os.environ, PYTHONPATH=str(Path(zizavaz.__file__).parents[1]), **env)
    return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True)


def test_a_module_that_cannot_be_loaded(tmp_path: Path):
    # A system directory without davadur.so.
    done = run(f"import zizavaz\ntry:\n zizavaz.Transform({SRGB!r}, {CMYK!r})\n"
               "except zizavaz.ZizavazError as e:\n print(e.code, e)", ZIZAVAZ_SYSTEM_DIR=str(tmp_path))
    expected = f"cannot make a transform into '{CMYK}': the color module cannot be loaded (error 1157)"
    assert done.stdout.strip() == f"1157 {expected}"


def test_no_library(tmp_path: Path):
    missing = str(tmp_path / "libzizavaz.so.1")
    done = run("import zizavaz\ntry:\n zizavaz.Profile('sRGB.icc')\n"
               "except zizavaz.LibraryNotFoundError as e:\n print(e)", ZIZAVAZ_LIBRARY=missing)
    assert f"cannot load the ZIZAVAZ library ({missing}: no such file)" in done.stdout
