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


def noise(mode: str, size: int = 96, seed: int = 1) -> Image.Image:
    """An image of ``mode`` holding every channel value many times over."""
    rng = np.random.default_rng(seed)
    bands = len(Image.new(mode, (1, 1)).getbands())
    pixels = rng.integers(0, 256, (size, size, bands), dtype=np.uint8)
    return Image.frombytes(mode, (size, size), pixels.tobytes())


@pytest.fixture
def in_tmp(tmp_path: Path):
    """Runs the test in an empty temporary directory."""
    old = os.getcwd()
    os.chdir(tmp_path)
    yield tmp_path
    os.chdir(old)
