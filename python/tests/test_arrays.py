"""numpy arrays and colors: 16-bit pixels against Little CMS's own 16-bit transforms, colors, gamut checks."""

from __future__ import annotations

import ctypes

import numpy as np
import pytest
from PIL import Image

import zizavaz
from conftest import ADOBE, CMYK, GRAY, SRGB, noise

CHANNELS = {"RGB": 3, "CMYK": 4, "GRAY": 1}


class Lcms:
    """The few calls of Debian's liblcms2 (the one Pillow's ImageCms links) that a 16-bit reference needs."""

    # TYPE_*_16: colorspace << 16 | channels << 3 | 2 bytes.
    TYPES = {"RGB": 4 << 16 | 3 << 3 | 2, "CMYK": 6 << 16 | 4 << 3 | 2, "GRAY": 3 << 16 | 1 << 3 | 2}
    BPC = 0x2000

    def __init__(self) -> None:
        lib = ctypes.CDLL("liblcms2.so.2")
        lib.cmsOpenProfileFromFile.restype = ctypes.c_void_p
        lib.cmsOpenProfileFromFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.cmsCreateTransform.restype = ctypes.c_void_p
        lib.cmsCreateTransform.argtypes = [ctypes.c_void_p, ctypes.c_uint32] * 2 + [ctypes.c_uint32] * 2
        lib.cmsDoTransform.argtypes = [ctypes.c_void_p] * 3 + [ctypes.c_uint32]
        self.lib = lib

    def apply(self, source: str, destination: str, spaces: tuple, pixels: np.ndarray, intent: int, bpc: bool):
        lib = self.lib
        transform = lib.cmsCreateTransform(
            lib.cmsOpenProfileFromFile(source.encode(), b"r"), self.TYPES[spaces[0]],
            lib.cmsOpenProfileFromFile(destination.encode(), b"r"), self.TYPES[spaces[1]],
            intent, self.BPC if bpc else 0)
        assert transform
        out = np.zeros(pixels.shape[:2] + (CHANNELS[spaces[1]],), np.uint16)
        lib.cmsDoTransform(transform, np.ascontiguousarray(pixels).ctypes.data, out.ctypes.data,
                           pixels.shape[0] * pixels.shape[1])
        return out


@pytest.fixture(scope="module")
def lcms() -> Lcms:
    return Lcms()


@pytest.mark.parametrize("source,destination,spaces", [
    (SRGB, CMYK, ("RGB", "CMYK")),   # TranslateColors: no 16-bit CMYK bitmap
    (CMYK, SRGB, ("CMYK", "RGB")),
    (CMYK, CMYK, ("CMYK", "CMYK")),
    (GRAY, SRGB, ("GRAY", "RGB")),
    (SRGB, GRAY, ("RGB", "GRAY")),   # BM_16b_RGB into BM_16b_GRAY
])
@pytest.mark.parametrize("intent,bpc", [(0, False), (1, False), (1, True)])
def test_16_bit_arrays_are_little_cms_16_bit_transforms(lcms: Lcms, source, destination, spaces, intent, bpc):
    pixels = np.random.default_rng(2).integers(0, 65536, (48, 40, CHANNELS[spaces[0]]), dtype=np.uint16)
    expected = lcms.apply(source, destination, spaces, pixels, intent, bpc)
    got = zizavaz.Transform(source, destination, intent=intent, bpc=bpc).apply(pixels)
    assert got.dtype == np.uint16
    np.testing.assert_array_equal(got.reshape(expected.shape), expected)


def test_16_bit_rgb_into_rgb_is_davadurs_table():
    # davadur takes 16-bit RGB into RGB through its own table with the
    # curves in front, not lcms2's matrix-shaper: bitmaps and colors agree.
    pixels = np.random.default_rng(3).integers(0, 65536, (32, 32, 3), dtype=np.uint16)
    transform = zizavaz.Transform(SRGB, ADOBE)
    np.testing.assert_array_equal(transform.apply(pixels), transform.translate(pixels))
    # Big-endian input is the same numbers.
    np.testing.assert_array_equal(transform.apply(pixels.astype(">u2")), transform.apply(pixels))


def test_array_shapes():
    transform = zizavaz.Transform(GRAY, GRAY)
    gray = np.asarray(noise("L"))
    assert transform.apply(gray).shape == gray.shape
    assert zizavaz.Transform(GRAY, SRGB).apply(gray).shape == gray.shape + (3,)
    assert zizavaz.Transform(SRGB, CMYK).apply(np.zeros((0, 5, 3), np.uint8)).shape == (0, 5, 4)
    with pytest.raises(ValueError, match="the source is RGB: 3 channels, not 4"):
        zizavaz.Transform(SRGB, CMYK).apply(np.zeros((2, 2, 4), np.uint8))
    with pytest.raises(TypeError, match="uint8 or uint16"):
        zizavaz.Transform(SRGB, CMYK).apply(np.zeros((2, 2, 3), np.float32))


def test_translate_colors():
    to_cmyk = zizavaz.Transform(SRGB, CMYK)
    pixels = np.asarray(noise("RGB", 16))
    # 8-bit values as 16-bit colors land within one 8-bit level of the bitmap's result.
    colors = to_cmyk.translate(pixels.astype(np.uint16) * 257)
    assert colors.shape == (16, 16, 4)
    assert np.abs(colors / 257.0 - to_cmyk.apply(pixels)).max() <= 1.0
    # Lab colors go through the destination alone, as from the Lab identity profile.
    lab = zizavaz.lab_to_color([[50, 20, -30], [80, -10, 40], [100, 0, 0]])
    from_lab = zizavaz.Transform("LCMSLABI.ICM", CMYK).translate(lab)
    np.testing.assert_array_equal(to_cmyk.translate(lab, zizavaz.ColorType.Lab), from_lab)
    assert from_lab[2].tolist() == [0, 0, 0, 0]  # paper white is no ink
    np.testing.assert_allclose(zizavaz.color_to_lab(lab), [[50, 20, -30], [80, -10, 40], [100, 0, 0]], atol=0.002)
    assert to_cmyk.translate(np.zeros((0, 3), np.uint16)).shape == (0, 4)


@pytest.mark.parametrize("colors,input_type,error", [
    ([[0, 0, 0, 0]], zizavaz.ColorType.CMYK, r"cannot translate the colors: invalid parameter \(error 87\)"),
    ([[0, 0, 0, 0]], None, "RGB colors have 3 channels"),
    ([[0, 0, 70000]], None, "16-bit values"),
])
def test_colors_the_transform_refuses(colors, input_type, error):
    with pytest.raises((zizavaz.ZizavazError, ValueError), match=error):
        zizavaz.Transform(SRGB, CMYK).translate(colors, input_type)


def test_gamut_checks():
    blue, gray = [0, 0, 65535], [32768, 32768, 32768]
    scores = zizavaz.Transform(SRGB, CMYK).check([blue, gray])
    assert scores[0] > 0 and scores[1] == 0
    # sRGB's blue is inside Adobe RGB, outside the press a proof shows.
    assert zizavaz.Transform(SRGB, ADOBE).check([blue]).tolist() == [0]
    assert zizavaz.Transform(SRGB, ADOBE, proof=CMYK).check([blue])[0] > 0
    mask = zizavaz.Transform(SRGB, CMYK).check(Image.fromarray(np.array([[[0, 0, 255], [128, 128, 128]]], np.uint8)))
    assert mask.mode == "L" and list(mask.getdata()) == [255, 0]
    assert zizavaz.Transform(SRGB, CMYK).check(zizavaz.lab_to_color([50, 90, -90]), zizavaz.ColorType.Lab) > 0
    # An image in another space than the source's is refused, not reinterpreted.
    with pytest.raises(zizavaz.ZizavazError, match="the image is L, its source profile RGB"):
        zizavaz.Transform(SRGB, CMYK).check(Image.new("L", (2, 2)))
