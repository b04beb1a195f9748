"""Transforms made by the library's default module, applied to Pillow images, numpy arrays and colors."""

from __future__ import annotations

import ctypes
import enum
import hashlib
import os
import threading
import weakref
from typing import TYPE_CHECKING, Any, Dict, Optional, Tuple, Union

from . import _library as L
from ._errors import ZizavazError
from ._profile import PathOrName, Profile

if TYPE_CHECKING:  # pragma: no cover
    from numpy.typing import NDArray
    from PIL import Image

# This library's own flags of CreateColorTransformA, in the top byte.
BLACK_POINT_COMPENSATION = 0x01000000
PROOF_ABSOLUTE = 0x02000000


class Intent(enum.IntEnum):
    """Rendering intents, numbered as ICC headers and ``PIL.ImageCms.INTENT_*`` number them."""

    PERCEPTUAL = 0
    RELATIVE_COLORIMETRIC = 1
    SATURATION = 2
    ABSOLUTE_COLORIMETRIC = 3


class ColorType(enum.IntEnum):
    """``COLORTYPE`` values of :meth:`Transform.translate` and :meth:`Transform.check`.

    Channels are 16-bit: device values 0-65535, Lab in the ICC encoding (L 0-100
    as 0-65535, a and b -128 to 127 as 0-65535; :func:`lab_to_color`), XYZ with
    1.0 as 0x8000.
    """

    GRAY = L.COLOR_GRAY
    RGB = L.COLOR_RGB
    XYZ = L.COLOR_XYZ
    Lab = L.COLOR_Lab
    CMYK = L.COLOR_CMYK


_INTENT_NAMES = {
    "perceptual": Intent.PERCEPTUAL,
    "relative": Intent.RELATIVE_COLORIMETRIC,
    "saturation": Intent.SATURATION,
    "absolute": Intent.ABSOLUTE_COLORIMETRIC,
}
_GAMUT_MATCH = {
    Intent.PERCEPTUAL: L.LCS_GM_IMAGES,
    Intent.RELATIVE_COLORIMETRIC: L.LCS_GM_GRAPHICS,
    Intent.SATURATION: L.LCS_GM_BUSINESS,
    Intent.ABSOLUTE_COLORIMETRIC: L.LCS_GM_ABS_COLORIMETRIC,
}

# Per color space: channels, COLORTYPE, 8-bit and 16-bit BMFORMAT (0: none),
# the Pillow mode.
_SPACES: Dict[str, Tuple[int, int, int, int, str]] = {
    "GRAY": (1, L.COLOR_GRAY, L.BM_GRAY, L.BM_16b_GRAY, "L"),
    "RGB": (3, L.COLOR_RGB, L.BM_BGRTRIPLETS, L.BM_16b_RGB, "RGB"),
    "CMYK": (4, L.COLOR_CMYK, L.BM_CMYKQUADS, 0, "CMYK"),
    "Lab": (3, L.COLOR_Lab, L.BM_LabTRIPLETS, 0, "LAB"),
    "XYZ": (3, L.COLOR_XYZ, 0, 0, ""),
}
_MODE_SPACES = {"L": "GRAY", "RGB": "RGB", "CMYK": "CMYK", "LAB": "Lab"}
_CHANNELS_OF_TYPE = {L.COLOR_GRAY: 1, L.COLOR_RGB: 3, L.COLOR_XYZ: 3, L.COLOR_Lab: 3, L.COLOR_CMYK: 4}

ProfileLike = Union[Profile, PathOrName, bytes, Any]
IntentLike = Union[Intent, int, str]


def _profile(value: ProfileLike, what: str) -> Profile:
    """A :class:`Profile` from one, a name or path, a profile's bytes, or anything with ``tobytes()``
    (``PIL.ImageCms.ImageCmsProfile``)."""
    if isinstance(value, Profile):
        return value
    if isinstance(value, (bytes, bytearray, memoryview)):
        return Profile.from_bytes(bytes(value), f"the {what} profile")
    if isinstance(value, (str, os.PathLike)):
        return Profile(value)
    if hasattr(value, "tobytes"):
        return Profile.from_bytes(value.tobytes(), f"the {what} profile")
    raise TypeError(f"the {what} profile must be a Profile, a name, a path or bytes, not {type(value).__name__}")


def _intent(value: IntentLike) -> Intent:
    if isinstance(value, str):
        try:
            return _INTENT_NAMES[value]
        except KeyError:
            raise ValueError(f"unknown intent {value!r} (one of {', '.join(_INTENT_NAMES)})") from None
    return Intent(value)


def _numpy() -> Any:
    try:
        import numpy
    except ImportError:  # pragma: no cover - numpy is optional
        raise ImportError("colors and arrays need numpy (Debian: python3-numpy)") from None
    return numpy


def lab_to_color(lab: Any) -> "NDArray[Any]":
    """CIELAB values (``[..., 3]`` floats: L 0-100, a and b -128 to 127) in the 16-bit ICC encoding."""
    np = _numpy()
    lab = np.asarray(lab, dtype=np.float64)
    scaled = np.empty(lab.shape)
    scaled[..., 0] = lab[..., 0] * 65535.0 / 100.0
    scaled[..., 1:] = (lab[..., 1:] + 128.0) * 257.0
    return np.clip(np.rint(scaled), 0, 65535).astype(np.uint16)


def color_to_lab(color: Any) -> "NDArray[Any]":
    """16-bit ICC-encoded Lab colors (``[..., 3]``) as CIELAB floats; the inverse of :func:`lab_to_color`."""
    np = _numpy()
    color = np.asarray(color, dtype=np.float64)
    lab = np.empty(color.shape)
    lab[..., 0] = color[..., 0] * 100.0 / 65535.0
    lab[..., 1:] = color[..., 1:] / 257.0 - 128.0
    return lab


class _Native:
    """One library transform, deleted when the object goes."""

    def __init__(self, handle: int, source_space: str) -> None:
        self.handle = handle
        self.source_space = source_space
        self._finalizer = weakref.finalize(self, L.library().DeleteColorTransform, handle)

    def close(self) -> None:
        self._finalizer()


def _pillow_lab(data: Union[bytes, bytearray]) -> bytes:
    """Pillow's LAB pixels hold a and b as signed bytes, BM_LabTRIPLETS offset by 128: the one from the other."""
    flipped = bytearray(data)
    flipped[1::3] = bytes(b ^ 0x80 for b in flipped[1::3])
    flipped[2::3] = bytes(b ^ 0x80 for b in flipped[2::3])
    return bytes(flipped)


def _split_alpha(image: "Image.Image") -> Tuple["Image.Image", Optional["Image.Image"]]:
    """An LA or RGBA image as its colors and its alpha; any other as it is."""
    if image.mode in ("RGBA", "LA"):
        return image.convert(image.mode[:-1]), image.getchannel("A")
    return image, None


def _is_image(value: Any) -> bool:
    try:
        from PIL import Image
    except ImportError:  # pragma: no cover - Pillow is optional
        return False
    return isinstance(value, Image.Image)


class Transform:
    """A color transform from ``source`` to ``destination``, made by the library's default module.

    Arguments:
        source: the source profile (a :class:`Profile`, a name or path, a
            profile's bytes, or a ``PIL.ImageCms.ImageCmsProfile``), or
            ``None``: for an image, the profile embedded in it
            (``image.info["icc_profile"]``), else the built-in sRGB; for
            arrays and colors, the built-in sRGB.
        destination: the destination profile, as ``source``.
        intent: an :class:`Intent`, its number (``ImageCms.INTENT_*``) or its
            name (``"perceptual"``, ``"relative"``, ``"saturation"``,
            ``"absolute"``).
        bpc: black point compensation (adds :data:`BLACK_POINT_COMPENSATION`).
        proof: a profile to proof: the result shows on the destination how
            that device renders, its paper as the destination's white
            (with :data:`PROOF_ABSOLUTE` in ``flags``, as printed).
        flags: ``CreateColorTransformA``'s ``dwFlags``, passed to the module as given.

    Raises :class:`ZizavazError` when the library cannot make the transform.
    A transform may be shared by threads: davadur's translations run
    concurrently on one transform, and ctypes releases the GIL during each.

    >>> to_cmyk = Transform("sRGB.icc", "default_cmyk.icc")
    >>> to_cmyk.translate([[65535, 32768, 0]]).tolist()
    [[0, 42053, 65535, 0]]
    """

    def __init__(
        self,
        source: Optional[ProfileLike],
        destination: ProfileLike,
        intent: IntentLike = Intent.PERCEPTUAL,
        bpc: bool = False,
        proof: Optional[ProfileLike] = None,
        flags: int = 0,
    ) -> None:
        self.intent = _intent(intent)
        self.source = None if source is None else _profile(source, "source")
        self.destination = _profile(destination, "destination")
        self.proof = None if proof is None else _profile(proof, "proof")
        self.flags = flags | (BLACK_POINT_COMPENSATION if bpc else 0)
        self._lock = threading.Lock()
        self._natives: Dict[object, _Native] = {}
        self._checks: Dict[object, _Native] = {}
        self._embedded: Dict[bytes, Profile] = {}
        self._destination_icc: Optional[bytes] = None
        # Made now, so that a transform the module refuses fails here.
        self._native(self.source)

    def __repr__(self) -> str:
        source = self.source.name if self.source else "embedded or sRGB"
        proof = f" proof '{self.proof.name}'" if self.proof else ""
        return f"<zizavaz.Transform {source} -> '{self.destination.name}'{proof} {self.intent.name.lower()}>"

    @property
    def output_mode(self) -> str:
        """The Pillow mode of :meth:`apply`'s results: ``"L"``, ``"RGB"``, ``"CMYK"`` or ``"LAB"``."""
        return _SPACES.get(self.destination.color_space, (0, 0, 0, 0, ""))[4]

    def _make(self, source: Optional[Profile], destination: Profile, target: Optional[Profile]) -> _Native:
        lib = L.library()
        context = f"cannot make a transform into '{destination.name}'"
        for profile in (source, destination, target):
            if profile is not None and profile.header.device_class == "link":
                raise ZizavazError(
                    f"cannot use profile '{profile.name}'",
                    "a device link profile; device links are not supported here (give the source and destination "
                    "profiles)",
                )
        cs = L.LOGCOLORSPACEA()
        cs.lcsSignature = L.LCS_SIGNATURE
        cs.lcsVersion = 0x400
        cs.lcsSize = ctypes.sizeof(cs)
        cs.lcsIntent = _GAMUT_MATCH[self.intent]
        if source is None:
            cs.lcsCSType = L.LCS_sRGB
        else:
            name = source.library_name.encode(errors="surrogateescape")
            if len(name) >= L.MAX_PATH:
                raise ZizavazError.from_code(f"cannot use profile '{source.name}'", 206)
            cs.lcsCSType = L.LCS_PROFILE_LINKED
            cs.lcsFilename = name
        lib.SetLastError(0)
        handle = lib.CreateColorTransformA(
            ctypes.byref(cs), destination.handle, target.handle if target is not None else None, self.flags
        )
        if not handle:
            raise ZizavazError.from_code(context, lib.GetLastError())
        return _Native(handle, "RGB" if source is None else source.color_space)

    def _native(self, source: Optional[Profile], check: bool = False) -> _Native:
        """The library transform from ``source`` (``None``: sRGB), made once; into the proofed device for ``check``."""
        key = id(source) if source is not None else None
        table = self._checks if check and self.proof is not None else self._natives
        with self._lock:
            native = table.get(key)
            if native is None:
                if table is self._checks:
                    native = self._make(source, self.proof, None)  # type: ignore[arg-type]
                else:
                    native = self._make(source, self.destination, self.proof)
                table[key] = native
            return native

    def _destination_bytes(self) -> bytes:
        """The destination profile's file, read once: every converted image carries it."""
        if self._destination_icc is None:
            self._destination_icc = self.destination.tobytes()
        return self._destination_icc

    def _source_of_image(self, image: "Image.Image") -> Optional[Profile]:
        if self.source is not None:
            return self.source
        icc = image.info.get("icc_profile")
        if not icc:
            return None
        digest = hashlib.sha256(icc).digest()
        with self._lock:
            profile = self._embedded.get(digest)
            if profile is None:
                profile = Profile.from_bytes(icc, "the image's embedded profile")
                self._embedded[digest] = profile
        return profile

    def close(self) -> None:
        """Deletes the library's transforms now rather than when the object goes."""
        with self._lock:
            for native in (*self._natives.values(), *self._checks.values()):
                native.close()
            self._natives.clear()
            self._checks.clear()

    def __enter__(self) -> "Transform":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # Images and arrays.

    def apply(self, image: Any) -> Any:
        """Converts a Pillow image or a numpy array; returns a new one.

        A Pillow image of mode ``L``, ``RGB``, ``CMYK`` or ``LAB`` (``LA`` and
        ``RGBA`` keep their alpha when the destination is gray or RGB) becomes
        an image of :attr:`output_mode`; its ``info`` is kept, with
        ``info["icc_profile"]`` the destination's bytes. Without a source
        profile the image's embedded one is the source, else sRGB for an RGB
        image. All bitmaps go through ``TranslateBitmapBits``.

        A numpy array of ``uint8`` or ``uint16``, ``H×W×C`` (or ``H×W`` for
        gray), in the source's space, becomes an array of the same type in the
        destination's (``H×W`` stays ``H×W`` when the result is gray). 8-bit
        arrays and 16-bit gray and RGB go through ``TranslateBitmapBits``;
        16-bit arrays into or out of CMYK, which has no 16-bit bitmap format,
        through ``TranslateColors``.
        """
        if _is_image(image):
            return self._apply_image(image)
        return self._apply_array(image)

    def _image_native(self, image: "Image.Image", verb: str, check: bool = False) -> Tuple[_Native, str]:
        """The library transform for an image of mode L, RGB, CMYK or LAB, and the image's space."""
        if image.mode not in _MODE_SPACES:
            raise ValueError(f"cannot {verb} a {image.mode} image (modes: L, LA, RGB, RGBA, CMYK, LAB)")
        space = _MODE_SPACES[image.mode]
        source = self._source_of_image(image)
        if source is None and space != "RGB":
            raise ZizavazError(
                f"cannot {verb} the image", f"a {image.mode} image without an embedded profile needs a source profile"
            )
        native = self._native(source, check)
        if native.source_space != space and space != "Lab":
            raise ZizavazError(
                f"cannot {verb} the image", f"the image is {image.mode}, its source profile {native.source_space}"
            )
        return native, space

    def _apply_image(self, image: "Image.Image") -> "Image.Image":
        from PIL import Image

        image, alpha = _split_alpha(image)
        native, space = self._image_native(image, "convert")
        out_mode = self.output_mode
        if not out_mode:
            raise ZizavazError("cannot convert the image", f"no image mode holds {self.destination.color_space}")
        if alpha is not None and out_mode not in ("L", "RGB"):
            raise ZizavazError("cannot convert the image", f"a {out_mode} image holds no alpha: flatten it first")
        width, height = image.size
        if not width or not height:
            result = Image.new(out_mode, image.size)
        else:
            result = self._bitmap_image(native, image, space, out_mode)
        result.info = {k: v for k, v in image.info.items() if k != "icc_profile"}
        result.info["icc_profile"] = self._destination_bytes()
        if alpha is not None:
            result.putalpha(alpha)
        return result

    def _bitmap_image(self, native: _Native, image: "Image.Image", space: str, out_mode: str) -> "Image.Image":
        """The pixels through TranslateBitmapBits, written where the result image keeps them.

        Pillow holds L and CMYK pixels as the bitmap formats lay them out, and
        RGB as four bytes, red first, as BM_xBGRQUADS: the result is made on
        the output buffer itself (RGB with one copy to drop the fourth byte).
        """
        from PIL import Image

        width, height = image.size
        data = image.tobytes()
        if image.mode == "LAB":
            data = _pillow_lab(data)
        format_out = L.BM_xBGRQUADS if out_mode == "RGB" else _SPACES[self.destination.color_space][2]
        channels_out = 4 if out_mode == "RGB" else Image.getmodebands(out_mode)
        out = bytearray(width * height * channels_out)
        channels_in = len(image.getbands())
        self._bitmap(native, data, _SPACES[space][2], out, format_out, width, height, channels_in, channels_out)
        if out_mode == "LAB":
            return Image.frombytes(out_mode, image.size, _pillow_lab(out))
        raw = "RGBX" if out_mode == "RGB" else out_mode
        shared = Image.frombuffer(raw, image.size, out, "raw", raw, 0, 1)
        return shared.convert("RGB") if out_mode == "RGB" else shared

    @staticmethod
    def _bitmap(
        native: _Native,
        data: Any,
        format_in: int,
        out: Any,
        format_out: int,
        width: int,
        height: int,
        stride_in: int,
        stride_out: int,
    ) -> None:
        """TranslateBitmapBits over packed rows; ``stride_*`` are bytes a pixel (a stride of 0 would pad rows)."""
        lib = L.library()
        source = ctypes.c_char_p(data) if isinstance(data, bytes) else data
        destination = (ctypes.c_char * len(out)).from_buffer(out) if isinstance(out, bytearray) else out
        lib.SetLastError(0)
        ok = lib.TranslateBitmapBits(
            native.handle,
            source,
            format_in,
            width,
            height,
            width * stride_in,
            destination,
            format_out,
            width * stride_out,
            None,
            0,
        )
        if not ok:
            raise ZizavazError.from_code("cannot convert the image", lib.GetLastError())

    def _apply_array(self, array: Any) -> "NDArray[Any]":
        np = _numpy()
        array = np.asarray(array)
        if array.dtype.kind != "u" or array.dtype.itemsize not in (1, 2):
            raise TypeError(f"arrays of uint8 or uint16, not {array.dtype}")
        flat_gray = array.ndim == 2
        if flat_gray:
            array = array[:, :, None]
        if array.ndim != 3:
            raise ValueError(f"an image array is H×W×C or H×W, not of shape {array.shape}")
        native = self._native(self.source)
        space = native.source_space
        channels_in, type_in, bm8_in, bm16_in, _ = _SPACES[space]
        if array.shape[2] != channels_in:
            raise ValueError(f"the source is {space}: {channels_in} channels, not {array.shape[2]}")
        destination = self.destination.color_space
        channels_out, type_out, bm8_out, bm16_out, _ = _SPACES[destination]
        height, width = array.shape[:2]
        wide = array.dtype.itemsize == 2
        array = np.ascontiguousarray(array, dtype=np.dtype("=u2") if wide else np.uint8)
        shape = (height, width) if flat_gray and channels_out == 1 else (height, width, channels_out)
        if wide and not (bm16_in and bm16_out):
            colors = self._colors(array.reshape(-1, channels_in), type_in, type_out, channels_out, native)
            return colors.reshape(shape)
        out = np.empty((height, width, channels_out), dtype=array.dtype)
        format_in, format_out = (bm16_in, bm16_out) if wide else (bm8_in, bm8_out)
        if not format_out:
            raise ZizavazError("cannot convert the array", f"no bitmap format holds {destination}")
        if height and width:
            size = array.dtype.itemsize
            self._bitmap(
                native,
                array.ctypes.data,
                format_in,
                out.ctypes.data,
                format_out,
                width,
                height,
                channels_in * size,
                channels_out * size,
            )
        return out.reshape(shape)

    # Colors.

    def _colors(
        self, colors: "NDArray[Any]", type_in: int, type_out: int, channels_out: int, native: _Native
    ) -> "NDArray[Any]":
        np = _numpy()
        count = colors.shape[0]
        packed = np.zeros((count, 4), dtype=np.dtype("=u2"))
        packed[:, : colors.shape[1]] = colors
        out = np.zeros((count, 4), dtype=np.dtype("=u2"))
        if count:
            lib = L.library()
            lib.SetLastError(0)
            if not lib.TranslateColors(native.handle, packed.ctypes.data, count, type_in, out.ctypes.data, type_out):
                raise ZizavazError.from_code("cannot translate the colors", lib.GetLastError())
        return out[:, :channels_out].copy()

    def _color_array(self, colors: Any, color_type: Optional[int], native: _Native) -> Tuple["NDArray[Any]", int]:
        np = _numpy()
        type_in = int(color_type) if color_type is not None else _SPACES[native.source_space][1]
        channels = _CHANNELS_OF_TYPE.get(type_in)
        if channels is None:
            raise ValueError(f"unsupported color type {color_type!r}")
        values = np.asarray(colors)
        if values.ndim == 0 or values.shape[-1] != channels:
            raise ValueError(f"{ColorType(type_in).name} colors have {channels} channels: shape (..., {channels})")
        if values.size and (values.min() < 0 or values.max() > 65535):
            raise ValueError("color channels are 16-bit values, 0 to 65535")
        return values.astype(np.dtype("=u2")), type_in

    def translate(
        self, colors: Any, input_type: Optional[ColorType] = None, output_type: Optional[ColorType] = None
    ) -> "NDArray[Any]":
        """Translates colors with ``TranslateColors``; returns ``uint16`` colors of shape ``(..., channels)``.

        ``colors`` is array-like, ``(..., channels)``, 16-bit values (see
        :class:`ColorType`). ``input_type`` defaults to the source's space;
        :attr:`ColorType.Lab` and :attr:`ColorType.XYZ` are taken on every
        transform (Lab colors go through the destination profile alone).
        ``output_type`` defaults to the destination's space.
        """
        native = self._native(self.source)
        values, type_in = self._color_array(colors, input_type, native)
        type_out = int(output_type) if output_type is not None else _SPACES[self.destination.color_space][1]
        channels_out = _CHANNELS_OF_TYPE[type_out]
        flat = values.reshape(-1, values.shape[-1])
        return self._colors(flat, type_in, type_out, channels_out, native).reshape(values.shape[:-1] + (channels_out,))

    def check(self, colors: Any, input_type: Optional[ColorType] = None) -> Any:
        """Gamut results with ``CheckColors``: 0 for a color the destination reproduces, else how far outside.

        For colors (as :meth:`translate` takes them) answers a ``uint8`` array
        of shape ``colors.shape[:-1]``. For a Pillow image (of the source's
        space, 8-bit) answers a mode ``L`` mask, 255 where the color is out of
        gamut, as ``zizavaz convert --check`` writes it. A proof checks
        against the proofed device.
        """
        np = _numpy()
        if _is_image(colors):
            from PIL import Image

            image, _ = _split_alpha(colors)
            native, space = self._image_native(image, "check", check=True)
            if space == "Lab":
                raise ValueError("cannot check a LAB image: check its colors with ColorType.Lab")
            pixels = np.asarray(image, dtype=np.uint16) * 257
            scores = self._check_native(native, pixels.reshape(image.size[1], image.size[0], -1), None)
            return Image.fromarray(np.where(scores != 0, 255, 0).astype(np.uint8), "L")
        return self._check_native(self._native(self.source, check=True), colors, input_type)

    def _check_native(self, native: _Native, colors: Any, input_type: Optional[ColorType]) -> "NDArray[Any]":
        np = _numpy()
        values, type_in = self._color_array(colors, input_type, native)
        flat = values.reshape(-1, values.shape[-1])
        count = flat.shape[0]
        packed = np.zeros((count, 4), dtype=np.dtype("=u2"))
        packed[:, : flat.shape[1]] = flat
        result = np.zeros(count, dtype=np.uint8)
        if count:
            lib = L.library()
            lib.SetLastError(0)
            if not lib.CheckColors(native.handle, packed.ctypes.data, count, type_in, result.ctypes.data):
                raise ZizavazError.from_code("cannot check the colors", lib.GetLastError())
        return result.reshape(values.shape[:-1])


def convert(
    image: Any,
    to: ProfileLike,
    source: Optional[ProfileLike] = None,
    intent: IntentLike = Intent.PERCEPTUAL,
    bpc: bool = False,
    proof: Optional[ProfileLike] = None,
    flags: int = 0,
) -> Any:
    """Converts a Pillow image (or a numpy array) into profile ``to`` in one call.

    ``source`` defaults to the image's embedded profile, else sRGB; the
    other arguments are :class:`Transform`'s. The result carries ``to``'s
    bytes in ``info["icc_profile"]``.

    >>> from PIL import Image
    >>> convert(Image.new("RGB", (2, 2), (200, 120, 40)), to="default_cmyk.icc").getpixel((0, 0))
    (47, 157, 255, 12)
    """
    return Transform(source, to, intent=intent, bpc=bpc, proof=proof, flags=flags).apply(image)
