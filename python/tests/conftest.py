"""Shared fixtures: the profiles both libraries read, images of every mode, the tree's files."""

from __future__ import annotations

import os
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import zizavaz

DEBIAN = Path("/usr/share/color/icc")
SRGB = str(DEBIAN / "colord/sRGB.icc")
ADOBE = str(DEBIAN / "colord/AdobeRGB1998.icc")
PROPHOTO = str(DEBIAN / "colord/ProPhotoRGB.icc")
CMYK = str(DEBIAN / "ghostscript/default_cmyk.icc")
GRAY = str(DEBIAN / "ghostscript/default_gray.icc")
GRAY_PS = str(DEBIAN / "ghostscript/ps_gray.icc")
LAB = str(DEBIAN / "ghostscript/lab.icc")

TREE = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def library_dir() -> Path:
    """The directory of the loaded libzizavaz.so.1 (a build tree's lib/ or an installed one)."""
    return Path(zizavaz.library_path()).resolve().parent


@pytest.fixture(scope="session")
def tool(library_dir: Path) -> str:
    """The zizavaz tool beside the library (``bin/`` of the same tree)."""
    path = library_dir.parent / "bin" / "zizavaz"
    if not path.exists():
        pytest.skip(f"no zizavaz tool at {path}")
    return str(path)


def noise(mode: str, size: int = 97, seed: int = 1) -> Image.Image:
    """An image of ``mode`` holding every channel value many times over (an odd width: rows of no multiple of 4)."""
    rng = np.random.default_rng(seed)
    bands = len(Image.new(mode, (1, 1)).getbands())
    pixels = rng.integers(0, 256, (size, size, bands), dtype=np.uint8)
    return Image.frombytes(mode, (size, size), pixels.tobytes())


@pytest.fixture(scope="session")
def intents_apart(tmp_path_factory) -> str:
    """default_cmyk.icc with a B2A table of its own for each intent.

    The file's B2A0, B2A1 and B2A2 entries share one lut8 element; the copy
    appends two more, B2A1's with its cyan output curve inverted and B2A2's
    with its magenta one, so that each intent's result tells which table the
    transform used. A lut8's output curves are its last 256 bytes a channel.
    """
    data = bytearray(open(CMYK, "rb").read())
    count = int.from_bytes(data[128:132], "big")
    entries = {bytes(data[132 + 12 * i : 136 + 12 * i]): 132 + 12 * i for i in range(count)}
    offset, size = (int.from_bytes(data[entries[b"B2A0"] + k : entries[b"B2A0"] + k + 4], "big") for k in (4, 8))
    element = data[offset : offset + size]
    channels = element[9]
    for tag, channel in ((b"B2A1", 0), (b"B2A2", 1)):
        table = bytearray(element)
        start = len(table) - 256 * (channels - channel)
        table[start : start + 256] = bytes(255 - v for v in table[start : start + 256])
        data += b"\0" * (-len(data) % 4)
        data[entries[tag] + 4 : entries[tag] + 12] = len(data).to_bytes(4, "big") + size.to_bytes(4, "big")
        data += table
    data[0:4] = len(data).to_bytes(4, "big")
    path = tmp_path_factory.mktemp("profiles") / "intents_apart.icc"
    path.write_bytes(bytes(data))
    return str(path)


@pytest.fixture
def in_tmp(tmp_path: Path):
    """Runs the test in an empty temporary directory."""
    old = os.getcwd()
    os.chdir(tmp_path)
    yield tmp_path
    os.chdir(old)
