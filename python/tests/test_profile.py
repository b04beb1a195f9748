"""Profiles: names resolved as the library resolves them, header and tags as ``zizavaz profile`` shows them."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import zizavaz
from conftest import ADOBE, CMYK, SRGB


def tool_json(tool: str, *names: str) -> list:
    return json.loads(subprocess.run([tool, "profile", "--json", *names], check=True, capture_output=True).stdout)[
        "profiles"
    ]


@pytest.mark.parametrize("name", ["default_cmyk.icc", "sRGB.icc", ADOBE])
def test_header_and_tags_as_the_tool_shows_them(tool: str, name: str):
    shown = tool_json(tool, name)[0]
    profile = zizavaz.Profile(name)
    h, s = profile.header, shown["header"]
    assert (h.size, h.cmm, h.version, h.device_class, h.color_space, h.pcs, h.date_time) == (
        s["size"], s["cmm"], s["version"], s["class"], s["colorSpace"], s["pcs"], s["dateTime"])
    assert (h.signature, h.platform, h.manufacturer, h.model, h.creator, h.profile_id) == (
        s["signature"], s["platform"], s["manufacturer"], s["model"], s["creator"], s["profileId"])
    flags, intent = s["flags"], s["renderingIntent"]
    assert (h.flags, h.embedded, h.independent) == (flags["value"], flags["embedded"], flags["independent"])
    assert f"0x{h.attributes:016X}" == s["attributes"]["value"]
    assert (h.rendering_intent, h.rendering_intent_name) == (intent["value"], intent["name"])
    assert h.illuminant == (s["illuminant"]["X"], s["illuminant"]["Y"], s["illuminant"]["Z"])
    tags = [(t.index, t.signature, t.offset, t.size, t.type) for t in profile.tags]
    assert tags == [(t["index"], t["signature"], t["offset"], t["size"], t["type"]) for t in shown["tags"]]
    for t in shown["tags"]:
        if "text" in t:
            assert profile.text(t["signature"]) == t["text"]


def test_elements_and_presence():
    profile = zizavaz.Profile(CMYK)
    assert "A2B0" in profile and "chad" not in profile
    wtpt = profile.tag("wtpt")
    assert wtpt[:4] == b"XYZ " and len(wtpt) == 20
    with pytest.raises(KeyError):
        profile.tag("chad")
    assert profile.description == "Artifex CMYK SWOP Profile"


def test_bare_names_find_the_bundled_profiles_unless_a_file_of_that_name_is_here(in_tmp: Path, library_dir: Path):
    bundled = zizavaz.Profile("sRGB.icc")
    assert Path(bundled.path).parent.name == "color"
    assert Path(bundled.path).resolve() != (in_tmp / "sRGB.icc").resolve()
    # A file of that name in the current directory is the file, as in the tool.
    shutil.copy(CMYK, in_tmp / "sRGB.icc")
    assert zizavaz.Profile("sRGB.icc").color_space == "CMYK"
    assert zizavaz.Profile(Path("sRGB.icc")).color_space == "CMYK"


def test_from_bytes_lives_in_a_temporary_file_as_long_as_the_profile():
    profile = zizavaz.Profile.from_bytes(open(ADOBE, "rb").read())
    path = profile.path
    assert os.path.exists(path) and profile.tobytes() == open(ADOBE, "rb").read()
    # The transform holds the profile it was made from, and davadur has read it.
    transform = zizavaz.Transform(profile, SRGB)
    del profile
    assert os.path.exists(path)
    del transform
    assert not os.path.exists(path)


@pytest.mark.parametrize("make,message", [
    (lambda d: "missing.icc", r"cannot open profile 'missing.icc': the file does not exist \(error 2\)"),
    (lambda d: str(d / "no" / "such.icc"), r"the file does not exist \(error 2\)"),
    (lambda d: str(d), "is a directory"),
    (lambda d: "x" * 300, r"the file name is too long \(error 206\)"),
    (lambda d: _write(d / "short.icc", b"\0" * 40), r"not a valid ICC profile \(error 2011\)"),
    (lambda d: _write(d / "text.icc", b"not a profile" * 20), "not an ICC profile"),
])
def test_profiles_the_library_refuses(tmp_path: Path, make, message: str):
    with pytest.raises(zizavaz.ZizavazError, match=message):
        zizavaz.Profile(make(tmp_path))


def test_from_bytes_refused_leaves_no_file(tmp_path: Path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    import tempfile

    monkeypatch.setattr(tempfile, "tempdir", None)
    with pytest.raises(zizavaz.ZizavazError, match="cannot open the embedded profile: not an ICC profile"):
        zizavaz.Profile.from_bytes(b"garbage" * 40, "the embedded profile")
    assert list(tmp_path.iterdir()) == []


def _write(path: Path, data: bytes) -> str:
    path.write_bytes(data)
    return str(path)
