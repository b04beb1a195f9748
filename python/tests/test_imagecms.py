"""Images converted by the library against PIL.ImageCms on the same profiles.

Both run Debian's Little CMS 2 arithmetic: Pillow through lcms2's own
optimized 8-bit transforms, davadur through its row kernels, which repeat
lcms2's integer arithmetic on lcms2's precalculated table. The results are
the same bytes on every path below.
"""

from __future__ import annotations

import numpy as np
import pytest
from PIL import Image, ImageCms

import zizavaz
from conftest import ADOBE, CMYK, GRAY, GRAY_PS, LAB, PROPHOTO, SRGB, noise

PAIRS = [
    ("RGB", SRGB, CMYK, "CMYK"),
    ("RGB", SRGB, ADOBE, "RGB"),
    ("RGB", PROPHOTO, SRGB, "RGB"),
    ("RGB", SRGB, GRAY, "L"),
    ("CMYK", CMYK, SRGB, "RGB"),
    ("CMYK", CMYK, GRAY, "L"),
    ("L", GRAY, SRGB, "RGB"),
    ("L", GRAY, GRAY_PS, "L"),
    ("L", GRAY, CMYK, "CMYK"),
    ("RGB", SRGB, LAB, "LAB"),
]


@pytest.mark.parametrize("mode,source,destination,out_mode", PAIRS)
@pytest.mark.parametrize("intent", [0, 1, 2, 3])
@pytest.mark.parametrize("bpc", [False, True])
def test_same_bytes_as_imagecms(mode: str, source: str, destination: str, out_mode: str, intent: int, bpc: bool):
    image = noise(mode)
    flags = ImageCms.FLAGS["BLACKPOINTCOMPENSATION"] if bpc else 0
    expected = ImageCms.profileToProfile(image, source, destination, intent, out_mode, flags=flags)
    got = zizavaz.Transform(source, destination, intent=intent, bpc=bpc).apply(image)
    assert got.mode == out_mode
    assert got.tobytes() == expected.tobytes()


def test_each_intent_reaches_its_own_table(intents_apart: str):
    image = noise("RGB")
    results = []
    for intent in range(4):
        expected = ImageCms.profileToProfile(image, SRGB, intents_apart, intent, "CMYK").tobytes()
        results.append(zizavaz.Transform(SRGB, intents_apart, intent=intent).apply(image).tobytes())
        assert results[-1] == expected, f"intent {intent}"
    assert len(set(results)) == 4
    # By name, as the tool names them.
    assert zizavaz.Transform(SRGB, intents_apart, intent="saturation").apply(image).tobytes() == results[2]


@pytest.mark.parametrize("proof_intent,flags", [(1, 0), (3, zizavaz.PROOF_ABSOLUTE)])
def test_proof_same_bytes_as_imagecms(proof_intent: int, flags: int):
    image = noise("RGB")
    softproofing = ImageCms.FLAGS["SOFTPROOFING"]
    proof = ImageCms.buildProofTransform(SRGB, SRGB, CMYK, "RGB", "RGB", 0, proof_intent, softproofing)
    expected = ImageCms.applyTransform(image, proof)
    got = zizavaz.Transform(SRGB, SRGB, proof=CMYK, flags=flags).apply(image)
    assert got.tobytes() == expected.tobytes()


def test_embedded_profile_is_the_source_and_the_result_carries_the_destination():
    image = noise("RGB")
    image.info["icc_profile"] = open(ADOBE, "rb").read()
    image.info["dpi"] = (300, 300)
    got = zizavaz.convert(image, to=CMYK)
    assert got.tobytes() == ImageCms.profileToProfile(image, ADOBE, CMYK, 0, "CMYK").tobytes()
    assert got.info["icc_profile"] == open(CMYK, "rb").read()
    assert got.info["dpi"] == (300, 300)
    # Untagged RGB is the built-in sRGB (Little CMS's, as ImageCms.createProfile makes it), as in the tool.
    del image.info["icc_profile"]
    builtin = ImageCms.createProfile("sRGB")
    expected = ImageCms.profileToProfile(image, builtin, CMYK, 0, "CMYK")
    assert zizavaz.convert(image, to=CMYK).tobytes() == expected.tobytes()


def test_imagecms_profiles_and_bytes_are_profiles():
    image = noise("RGB")
    source = ImageCms.getOpenProfile(SRGB)
    expected = ImageCms.profileToProfile(image, source, CMYK, 0, "CMYK").tobytes()
    assert zizavaz.Transform(source, open(CMYK, "rb").read()).apply(image).tobytes() == expected


def test_alpha_is_kept():
    image = noise("RGBA")
    got = zizavaz.convert(image, to=ADOBE, source=SRGB)
    assert got.mode == "RGBA"
    assert got.getchannel("A").tobytes() == image.getchannel("A").tobytes()
    expected = ImageCms.profileToProfile(image.convert("RGB"), SRGB, ADOBE, 0, "RGB")
    assert got.convert("RGB").tobytes() == expected.tobytes()
    with pytest.raises(zizavaz.ZizavazError, match="holds no alpha"):
        zizavaz.convert(image, to=CMYK)


def test_arrays_are_the_images_bytes():
    image = noise("RGB")
    transform = zizavaz.Transform(SRGB, CMYK)
    array = np.asarray(image)
    assert transform.apply(array).tobytes() == transform.apply(image).tobytes()
    # A view with strides of its own is converted as its contents.
    view = np.asarray(noise("RGB", 192))[::2, ::2]
    assert transform.apply(view).tobytes() == transform.apply(Image.fromarray(np.ascontiguousarray(view))).tobytes()


@pytest.mark.parametrize("mode,source,reason", [
    ("CMYK", None, "without an embedded profile needs a source profile"),
    ("CMYK", SRGB, "the image is CMYK, its source profile RGB"),
    ("P", SRGB, "cannot convert a P image"),
])
def test_images_the_transform_cannot_take(mode: str, source, reason: str):
    with pytest.raises((zizavaz.ZizavazError, ValueError), match=reason):
        zizavaz.convert(Image.new(mode, (4, 4)), to=SRGB, source=source)
