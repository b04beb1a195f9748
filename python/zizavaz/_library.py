"""Finding and loading ``libzizavaz.so.1``, and the exports' ctypes declarations.

The library is looked for, in this order:

1. ``$ZIZAVAZ_LIBRARY``, the path of the library file itself;
2. ``libzizavaz.so.1`` in the package's own directory (a copy installed with
   the package);
3. ``lib/libzizavaz.so.1`` under each directory above the package (the
   package installed inside the library's tree, ``PREFIX/lib/python3/...``);
4. the dynamic loader's search (``LD_LIBRARY_PATH``, ``ldconfig``'s cache):
   the library installed in ``/usr/local/lib`` or ``/usr/lib``.

The library finds its system directory (the default module ``davadur.so`` and
the bundled profiles in ``color/``) from its own file, as ``lib/../share/zizavaz``
(the build tree's ``system32/`` when run from the build tree), or from
``$ZIZAVAZ_SYSTEM_DIR``. ``GetLastError`` comes from ``libzwin32.so.1``, which
the library links; its last error is the calling thread's, so an export and
the ``GetLastError`` after it are called on the same thread.

ctypes releases the GIL for every call into a ``CDLL``: translations run in
parallel on several Python threads.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Any, List, Optional

SONAME = "libzizavaz.so.1"
PLATFORM_SONAME = "libzwin32.so.1"

BOOL = ctypes.c_int32
DWORD = ctypes.c_uint32
LONG = ctypes.c_int32
WORD = ctypes.c_uint16
HANDLE = ctypes.c_void_p
PVOID = ctypes.c_void_p
MAX_PATH = 260

PROFILE_FILENAME = 1
PROFILE_READ = 1
FILE_SHARE_READ = 1
OPEN_EXISTING = 3

LCS_SIGNATURE = 0x50534F43  # 'PSOC'
LCS_sRGB = 0x73524742  # 'sRGB'
# The color space of a record whose lcsFilename names the profile.
LCS_PROFILE_LINKED = 0x4C494E4B  # 'LINK'
LCS_GM_BUSINESS = 1
LCS_GM_GRAPHICS = 2
LCS_GM_IMAGES = 4
LCS_GM_ABS_COLORIMETRIC = 8

# COLORTYPE
COLOR_GRAY = 1
COLOR_RGB = 2
COLOR_XYZ = 3
COLOR_Lab = 5
COLOR_CMYK = 7

# BMFORMAT
BM_BGRTRIPLETS = 0x0004  # red, green, blue in memory
BM_16b_RGB = 0x000A
BM_xBGRQUADS = 0x0010  # red, green, blue, unused in memory
BM_CMYKQUADS = 0x0020
BM_LabTRIPLETS = 0x0203
BM_GRAY = 0x0209
BM_16b_GRAY = 0x0505


class PROFILE(ctypes.Structure):
    _fields_ = [("dwType", DWORD), ("pProfileData", ctypes.c_char_p), ("cbDataSize", DWORD)]


class CIEXYZ(ctypes.Structure):
    _fields_ = [("ciexyzX", LONG), ("ciexyzY", LONG), ("ciexyzZ", LONG)]


class LOGCOLORSPACEA(ctypes.Structure):
    """328 bytes: five 32-bit fields, three endpoints, three gammas, a 260-byte name."""

    _fields_ = [
        ("lcsSignature", DWORD),
        ("lcsVersion", DWORD),
        ("lcsSize", DWORD),
        ("lcsCSType", LONG),
        ("lcsIntent", LONG),
        ("lcsEndpoints", CIEXYZ * 3),
        ("lcsGammaRed", DWORD),
        ("lcsGammaGreen", DWORD),
        ("lcsGammaBlue", DWORD),
        ("lcsFilename", ctypes.c_char * MAX_PATH),
    ]


assert ctypes.sizeof(LOGCOLORSPACEA) == 328

# An ICC header as stored: 128 bytes, big-endian fields.
PROFILEHEADER = ctypes.c_uint8 * 128
# A COLOR is 8 bytes: four 16-bit channels (the 5-8 channel forms are bytes).
COLOR_SIZE = 8

_lock = threading.Lock()
_loaded: Optional["Library"] = None


class LibraryNotFoundError(OSError):
    """``libzizavaz.so.1`` was found in none of the places it is looked for."""


def candidates() -> List[str]:
    """The files tried, in order; the last entry is the bare soname, for the loader's search."""
    found: List[str] = []
    explicit = os.environ.get("ZIZAVAZ_LIBRARY")
    if explicit:
        return [explicit]
    here = Path(__file__).resolve().parent
    found.append(str(here / SONAME))
    for parent in here.parents:
        found.append(str(parent / "lib" / SONAME))
    found.append(SONAME)
    return found


class Library:
    """The loaded library, its exports declared, and ``GetLastError``/``SetLastError``."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.cdll = ctypes.CDLL(path)
        # The platform library is a dependency of libzizavaz, already loaded:
        # the loader answers the soname with that same object.
        beside = os.path.join(os.path.dirname(path), PLATFORM_SONAME) if os.sep in path else ""
        self.platform = ctypes.CDLL(beside if beside and os.path.exists(beside) else PLATFORM_SONAME)
        c = self.cdll
        p = ctypes.POINTER
        self._declare(c.OpenColorProfileA, HANDLE, [p(PROFILE), DWORD, DWORD, DWORD])
        self._declare(c.CloseColorProfile, BOOL, [HANDLE])
        self._declare(c.GetColorProfileFromHandle, BOOL, [HANDLE, PVOID, p(DWORD)])
        self._declare(c.GetColorProfileHeader, BOOL, [HANDLE, p(PROFILEHEADER)])
        self._declare(c.GetCountColorProfileElements, BOOL, [HANDLE, p(DWORD)])
        self._declare(c.GetColorProfileElementTag, BOOL, [HANDLE, DWORD, p(DWORD)])
        self._declare(c.IsColorProfileTagPresent, BOOL, [HANDLE, DWORD, p(BOOL)])
        self._declare(c.GetColorProfileElement, BOOL, [HANDLE, DWORD, DWORD, p(DWORD), PVOID, p(BOOL)])
        self._declare(c.CreateColorTransformA, HANDLE, [p(LOGCOLORSPACEA), HANDLE, HANDLE, DWORD])
        self._declare(c.DeleteColorTransform, BOOL, [HANDLE])
        self._declare(c.TranslateColors, BOOL, [HANDLE, PVOID, DWORD, DWORD, PVOID, DWORD])
        self._declare(c.CheckColors, BOOL, [HANDLE, PVOID, DWORD, DWORD, PVOID])
        self._declare(
            c.TranslateBitmapBits,
            BOOL,
            [HANDLE, PVOID, DWORD, DWORD, DWORD, DWORD, PVOID, DWORD, DWORD, PVOID, ctypes.c_ssize_t],
        )
        self._declare(self.platform.GetLastError, DWORD, [])
        self._declare(self.platform.SetLastError, None, [DWORD])
        self.OpenColorProfileA = c.OpenColorProfileA
        self.CloseColorProfile = c.CloseColorProfile
        self.GetColorProfileFromHandle = c.GetColorProfileFromHandle
        self.GetColorProfileHeader = c.GetColorProfileHeader
        self.GetCountColorProfileElements = c.GetCountColorProfileElements
        self.GetColorProfileElementTag = c.GetColorProfileElementTag
        self.IsColorProfileTagPresent = c.IsColorProfileTagPresent
        self.GetColorProfileElement = c.GetColorProfileElement
        self.CreateColorTransformA = c.CreateColorTransformA
        self.DeleteColorTransform = c.DeleteColorTransform
        self.TranslateColors = c.TranslateColors
        self.CheckColors = c.CheckColors
        self.TranslateBitmapBits = c.TranslateBitmapBits
        self.GetLastError = self.platform.GetLastError
        self.SetLastError = self.platform.SetLastError

    @staticmethod
    def _declare(function: Any, restype: Any, argtypes: List[Any]) -> None:
        function.restype = restype
        function.argtypes = argtypes


def library() -> Library:
    """The library, loaded on first use from the first of :func:`candidates` that loads."""
    global _loaded
    with _lock:
        if _loaded is None:
            tried = []
            for path in candidates():
                if os.sep in path and not os.path.exists(path):
                    tried.append(f"{path}: no such file")
                    continue
                try:
                    _loaded = Library(path)
                    break
                except OSError as error:
                    tried.append(str(error))
            else:
                raise LibraryNotFoundError(
                    "cannot load the ZIZAVAZ library (" + "; ".join(tried) + "); set ZIZAVAZ_LIBRARY to the path of "
                    "libzizavaz.so.1, or install the library where the loader finds it"
                )
        return _loaded
