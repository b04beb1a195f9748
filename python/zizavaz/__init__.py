"""Color management with the ZIZAVAZ library, for users of ``PIL.ImageCms``.

The ``zizavaz`` package opens ICC profiles and converts Pillow images, numpy
arrays and colors through ``libzizavaz.so.1``, the Linux build of the ZIZAVAZ
color library (the Windows ICM interface), and its default color module
davadur on Little CMS 2. It is pure Python over ctypes; ctypes releases the
GIL during every translation, so threads convert in parallel.

A one-liner, as ``ImageCms.profileToProfile``::

    from PIL import Image
    import zizavaz

    with Image.open("photo.jpg") as im:
        cmyk = zizavaz.convert(im, to="default_cmyk.icc")  # the embedded profile, else sRGB
    cmyk.save("press.tif", icc_profile=cmyk.info["icc_profile"])

A transform made once and applied many times, as ``ImageCms.buildTransform``
and ``ImageCms.applyTransform``::

    to_press = zizavaz.Transform("sRGB.icc", "default_cmyk.icc",
                                 intent=zizavaz.Intent.RELATIVE_COLORIMETRIC, bpc=True)
    out = to_press.apply(im)                        # Pillow L, RGB, CMYK; numpy uint8/uint16 H×W×C
    to_press.translate([[65535, 0, 0]])             # colors, 16 bits a channel (TranslateColors)
    to_press.check(zizavaz.lab_to_color([[50, 90, -90]]), zizavaz.ColorType.Lab)  # gamut (CheckColors)

    proof = zizavaz.Transform(None, "sRGB.icc", proof="default_cmyk.icc")  # the press, on screen

Profiles::

    p = zizavaz.Profile("default_cmyk.icc")  # a path, or a bare name in the library's color directory
    p.header.color_space, p.header.device_class, p.description
    [t.signature for t in p.tags], p.tag("wtpt")
    zizavaz.Profile.from_bytes(im.info["icc_profile"])

Names: a string naming an existing file, or any path object, is that file; any
other string goes to the library as it is, which looks for a bare name (no
``/`` or ``\\``) in its system directory's ``color/``: ``sRGB.icc``,
``default_cmyk.icc``, ``LCMSLABI.ICM``, ``LCMSXYZI.ICM``.

Errors are :class:`ZizavazError`, whose text says what the library's last
error means: ``cannot open profile 'x.icc': the file does not exist (error 2)``.

The library is found through ``$ZIZAVAZ_LIBRARY`` (its path), else next to
this package, else in ``lib/`` of a tree the package is installed in, else by
the dynamic loader (``LD_LIBRARY_PATH``, ``/usr/local/lib`` after ``ldconfig``).
:func:`library_path` tells which file was loaded.
"""

from ._errors import ZizavazError, error_text
from ._library import LibraryNotFoundError
from ._profile import Profile, ProfileHeader, Tag
from ._transform import (
    BLACK_POINT_COMPENSATION,
    PROOF_ABSOLUTE,
    ColorType,
    Intent,
    Transform,
    color_to_lab,
    convert,
    lab_to_color,
)

__version__ = "0.1.0"

__all__ = [
    "BLACK_POINT_COMPENSATION",
    "PROOF_ABSOLUTE",
    "ColorType",
    "Intent",
    "LibraryNotFoundError",
    "Profile",
    "ProfileHeader",
    "Tag",
    "Transform",
    "ZizavazError",
    "color_to_lab",
    "convert",
    "error_text",
    "lab_to_color",
    "library_path",
]


def library_path() -> str:
    """The file of the loaded ``libzizavaz.so.1`` (loading it if needed)."""
    from ._library import library

    return library().path


# help() and reprs name the public objects by the package, as users import them.
for _name in __all__:
    _object = globals()[_name]
    if hasattr(_object, "__module__") and not isinstance(_object, int):
        _object.__module__ = __name__
del _name, _object
