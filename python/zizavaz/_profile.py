"""ICC profiles opened through the library: header fields, tag table, elements."""

from __future__ import annotations

import ctypes
import os
import struct
import tempfile
import weakref
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple, Union

from . import _library as L
from ._errors import ZizavazError

PathOrName = Union[str, "os.PathLike[str]"]

_INTENT_WORDS = ("perceptual", "relative colorimetric", "saturation", "absolute colorimetric")


def _signature_text(raw: bytes) -> str:
    """Four signature bytes: the characters when printable (trailing spaces kept), "" when zero, else hex."""
    if raw == b"\0\0\0\0":
        return ""
    if all(0x20 <= b <= 0x7E for b in raw):
        return raw.decode("ascii")
    return "0x%08X" % struct.unpack(">I", raw)[0]


def _s15fixed16(raw: bytes) -> float:
    return float(struct.unpack(">i", raw)[0]) / 65536.0


def _tag_value(signature: str) -> int:
    """A TAGTYPE: the four signature bytes in file order read as one little-endian value."""
    raw = signature.encode("latin-1")
    if len(raw) != 4:
        raise ValueError(f"a tag signature has four characters, not {signature!r}")
    return int(struct.unpack("<I", raw)[0])


def library_name(name_or_path: PathOrName) -> str:
    """The name to give the library for a profile, as the zizavaz tool does.

    The library takes a name holding a ``\\`` or ``/`` as a path and any other
    as a bare name in the system directory's ``color/``. An existing file (and
    any path object) is handed over as its absolute path; any other string
    goes as given, so that a bare name such as ``"sRGB.icc"`` finds the
    bundled profile unless the current directory holds a file of that name.
    """
    if isinstance(name_or_path, os.PathLike) or os.path.exists(name_or_path):
        return os.path.abspath(os.fspath(name_or_path))
    return name_or_path


@dataclass(frozen=True)
class ProfileHeader:
    """The 128-byte header, every field decoded, as ``zizavaz profile`` shows it.

    Signatures are their four characters (``"RGB "``, ``"prtr"``), ``""`` when
    zero; ``version`` is ``"major.minor.bugfix"``; ``date_time`` the ISO form
    ``YYYY-MM-DDTHH:MM:SS``; ``illuminant`` the XYZ of the PCS illuminant.
    """

    size: int
    cmm: str
    version: str
    device_class: str
    color_space: str
    pcs: str
    date_time: str
    signature: str
    platform: str
    flags: int
    manufacturer: str
    model: str
    attributes: int
    rendering_intent: int
    illuminant: Tuple[float, float, float]
    creator: str
    profile_id: str

    @property
    def embedded(self) -> bool:
        """Flag bit 0: the profile is embedded in a file."""
        return bool(self.flags & 1)

    @property
    def independent(self) -> bool:
        """Flag bit 1 clear: the profile may be used apart from the file that embeds it."""
        return not self.flags & 2

    @property
    def rendering_intent_name(self) -> str:
        """The header's rendering intent in words (``"perceptual"``, ...)."""
        return _INTENT_WORDS[self.rendering_intent] if self.rendering_intent < 4 else "unknown"

    @classmethod
    def decode(cls, h: bytes) -> "ProfileHeader":
        """Decodes a header as stored (big-endian fields)."""

        def u32(offset: int) -> int:
            return int(struct.unpack_from(">I", h, offset)[0])

        date = struct.unpack_from(">6H", h, 24)
        return cls(
            size=u32(0),
            cmm=_signature_text(h[4:8]),
            version=f"{h[8]}.{h[9] >> 4}.{h[9] & 0x0F}",
            device_class=_signature_text(h[12:16]),
            color_space=_signature_text(h[16:20]),
            pcs=_signature_text(h[20:24]),
            date_time="%04u-%02u-%02uT%02u:%02u:%02u" % date,
            signature=_signature_text(h[36:40]),
            platform=_signature_text(h[40:44]),
            flags=u32(44),
            manufacturer=_signature_text(h[48:52]),
            model=_signature_text(h[52:56]),
            attributes=u32(56) << 32 | u32(60),
            rendering_intent=u32(64) & 0xFFFF,
            illuminant=(_s15fixed16(h[68:72]), _s15fixed16(h[72:76]), _s15fixed16(h[76:80])),
            creator=_signature_text(h[80:84]),
            profile_id=h[84:100].hex(),
        )


@dataclass(frozen=True)
class Tag:
    """One entry of the tag table: its signature, where its element lies, and the element's type."""

    index: int
    signature: str
    offset: int
    size: int
    type: str


def _decode_text(element: bytes) -> Optional[str]:
    """The text of a ``desc``, ``mluc`` or ``text`` element; English when an ``mluc`` has it."""
    kind = element[:4]
    if kind == b"text":
        return element[8:].split(b"\0", 1)[0].decode("latin-1")
    if kind == b"desc" and len(element) >= 12:
        count = struct.unpack_from(">I", element, 8)[0]
        return element[12 : 12 + count].split(b"\0", 1)[0].decode("latin-1")
    if kind == b"mluc" and len(element) >= 16:
        records, size = struct.unpack_from(">II", element, 8)
        chosen = None
        for i in range(records):
            at = 16 + i * size
            if at + 12 > len(element):
                break
            language = element[at : at + 2]
            length, offset = struct.unpack_from(">II", element, at + 4)
            if chosen is None or language == b"en":
                chosen = (offset, length)
            if language == b"en":
                break
        if chosen is not None:
            offset, length = chosen
            return element[offset : offset + length].decode("utf-16-be", "replace").rstrip("\0")
    return None


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except OSError:
        pass


class Profile:
    """An ICC profile, opened by the library with ``OpenColorProfileA``.

    ``Profile(name_or_path)`` opens a file: a path, or a bare name such as
    ``"sRGB.icc"`` or ``"default_cmyk.icc"`` that the library looks for in its
    system directory's ``color/`` (see :func:`library_name`). Raises
    :class:`ZizavazError` when the library cannot open it or it is no ICC
    profile (no ``acsp`` at byte 36).

    ``Profile.from_bytes(data)`` opens a profile held in memory, such as an
    image's ``info["icc_profile"]``, through a temporary file that lives as
    long as the profile.

    A profile is a context manager; :meth:`close` frees the library's handle
    (transforms made from it stay valid).

    >>> cmyk = Profile("default_cmyk.icc")
    >>> cmyk.header.color_space, cmyk.description
    ('CMYK', 'Artifex CMYK SWOP Profile')
    """

    def __init__(self, name_or_path: PathOrName) -> None:
        self.name: str = os.fspath(name_or_path)
        self._library_name = library_name(name_or_path)
        self._temporary: Optional[weakref.finalize] = None
        self._handle: Optional[int] = None
        self._open(f"cannot open profile '{self.name}'")

    @classmethod
    def from_bytes(cls, data: bytes, name: str = "the embedded profile") -> "Profile":
        """Opens a profile from its bytes, written to a temporary file the profile removes when it goes."""
        descriptor, path = tempfile.mkstemp(prefix="zizavaz-", suffix=".icc")
        try:
            with os.fdopen(descriptor, "wb") as out:
                out.write(bytes(data))
        except BaseException:
            _remove(path)
            raise
        profile = cls.__new__(cls)
        profile.name = name
        profile._library_name = path
        profile._handle = None
        profile._temporary = weakref.finalize(profile, _remove, path)
        try:
            profile._open(f"cannot open {name}")
        except BaseException:
            profile._temporary()
            raise
        return profile

    def _open(self, context: str) -> None:
        lib = L.library()
        encoded = self._library_name.encode(errors="surrogateescape")
        descriptor = L.PROFILE(L.PROFILE_FILENAME, encoded, len(encoded) + 1)
        lib.SetLastError(0)
        handle = lib.OpenColorProfileA(ctypes.byref(descriptor), L.PROFILE_READ, L.FILE_SHARE_READ, L.OPEN_EXISTING)
        if not handle:
            raise ZizavazError.from_code(context, lib.GetLastError())
        self._handle = handle
        self._finalizer = weakref.finalize(self, lib.CloseColorProfile, handle)
        if os.path.isdir(self.path):
            self.close()
            raise ZizavazError(context, "is a directory")
        header = L.PROFILEHEADER()
        lib.SetLastError(0)
        if not lib.GetColorProfileHeader(handle, ctypes.byref(header)):
            code = lib.GetLastError()
            self.close()
            raise ZizavazError.from_code(context, code)
        self._header_bytes = bytes(header)
        if self._header_bytes[36:40] != b"acsp":
            self.close()
            raise ZizavazError(context, "not an ICC profile (no 'acsp' signature at byte 36)")
        self.header: ProfileHeader = ProfileHeader.decode(self._header_bytes)

    @property
    def handle(self) -> int:
        """The library's profile handle (``HPROFILE``); raises :class:`ValueError` once closed."""
        if self._handle is None:
            raise ValueError(f"profile '{self.name}' is closed")
        return self._handle

    def close(self) -> None:
        """Closes the library's handle; the temporary file of :meth:`from_bytes` stays while the object lives."""
        if self._handle is not None:
            self._finalizer()
            self._handle = None

    def __enter__(self) -> "Profile":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<zizavaz.Profile '{self.name}' {self.header.color_space.strip()} {self.header.device_class}>"

    @property
    def path(self) -> str:
        """The file the library opened (``GetColorProfileFromHandle``), with ``/`` separators."""
        lib = L.library()
        buffer = ctypes.create_string_buffer(L.MAX_PATH + 1)
        size = L.DWORD(L.MAX_PATH)
        lib.SetLastError(0)
        if not lib.GetColorProfileFromHandle(self.handle, buffer, ctypes.byref(size)):
            raise ZizavazError.from_code(f"cannot read the file name of profile '{self.name}'", lib.GetLastError())
        return buffer.value.decode(errors="surrogateescape").replace("\\", "/")

    @property
    def library_name(self) -> str:
        """The name this profile was opened by, as a logical color space's ``lcsFilename`` takes it."""
        return self._library_name

    @property
    def color_space(self) -> str:
        """The data color space without its padding: ``"RGB"``, ``"CMYK"``, ``"GRAY"``, ``"Lab"``, ..."""
        return self.header.color_space.strip()

    def tobytes(self) -> bytes:
        """The profile file's bytes, for embedding in an image (``info["icc_profile"]``)."""
        with open(self.path, "rb") as f:
            return f.read()

    @property
    def tags(self) -> List[Tag]:
        """The tag table, in file order: signatures and sizes from the library, offsets from the file."""
        lib = L.library()
        context = f"cannot read the tag table of '{self.name}'"
        count = L.DWORD()
        lib.SetLastError(0)
        if not lib.GetCountColorProfileElements(self.handle, ctypes.byref(count)):
            raise ZizavazError.from_code(context, lib.GetLastError())
        # No export says where an element lies: the offsets come from the
        # file's own 12-byte entries (signature, offset, size at 132 + 12 i).
        with open(self.path, "rb") as f:
            table = f.read(132 + 12 * count.value)
        tags = []
        for index in range(1, count.value + 1):
            value = L.DWORD()
            lib.SetLastError(0)
            if not lib.GetColorProfileElementTag(self.handle, index, ctypes.byref(value)):
                raise ZizavazError.from_code(f"{context} (tag {index})", lib.GetLastError())
            signature = struct.pack("<I", value.value)
            element = self._element(value.value, 4, context) or b""
            entry = table[132 + 12 * (index - 1) : 132 + 12 * index]
            offset = struct.unpack_from(">I", entry, 4)[0] if len(entry) == 12 else 0
            kind = _signature_text(element.ljust(4, b"\0"))
            tags.append(Tag(index, _signature_text(signature), offset, self._element_size(value.value), kind))
        return tags

    def __contains__(self, signature: str) -> bool:
        """Whether the tag table holds ``signature`` (``"desc" in profile``)."""
        lib = L.library()
        present = L.BOOL()
        lib.SetLastError(0)
        if not lib.IsColorProfileTagPresent(self.handle, _tag_value(signature), ctypes.byref(present)):
            raise ZizavazError.from_code(f"cannot read the tag table of '{self.name}'", lib.GetLastError())
        return bool(present.value)

    def _element_size(self, tag: int) -> int:
        lib = L.library()
        size = L.DWORD(0)
        lib.SetLastError(0)
        # A size query answers FALSE by design; only a last error is a failure.
        lib.GetColorProfileElement(self.handle, tag, 0, ctypes.byref(size), None, None)
        code = lib.GetLastError()
        if code:
            raise ZizavazError.from_code(f"cannot read a tag of '{self.name}'", code)
        return int(size.value)

    def _element(self, tag: int, limit: Optional[int], context: str) -> Optional[bytes]:
        lib = L.library()
        size = self._element_size(tag)
        if size == 0:
            return None
        wanted = size if limit is None else min(size, limit)
        buffer = ctypes.create_string_buffer(wanted)
        got = L.DWORD(wanted)
        lib.SetLastError(0)
        if not lib.GetColorProfileElement(self.handle, tag, 0, ctypes.byref(got), buffer, None):
            code = lib.GetLastError()
            if code == 0:
                return None
            raise ZizavazError.from_code(context, code)
        return buffer.raw[: got.value]

    def tag(self, signature: str) -> bytes:
        """The element of the first entry carrying ``signature``, whole; :class:`KeyError` when none does."""
        element = self._element(_tag_value(signature), None, f"cannot read tag '{signature}' of '{self.name}'")
        if element is None:
            raise KeyError(signature)
        return element

    def text(self, signature: str) -> Optional[str]:
        """The text of a ``desc``/``mluc``/``text`` element (``"desc"``, ``"cprt"``, ...), ``None`` when absent."""
        if signature not in self:
            return None
        return _decode_text(self.tag(signature))

    @property
    def description(self) -> Optional[str]:
        """The ``desc`` tag's text, as ``ImageCms.getProfileDescription`` gives it."""
        return self.text("desc")

    @property
    def copyright(self) -> Optional[str]:
        """The ``cprt`` tag's text."""
        return self.text("cprt")

    def to_dict(self) -> Dict[str, object]:
        """Header and tags as plain data, the keys of ``zizavaz profile --json``'s header fields in snake case."""
        header = dict(self.header.__dict__)
        return {"path": self.name, "header": header, "tags": [dict(t.__dict__) for t in self.tags]}
