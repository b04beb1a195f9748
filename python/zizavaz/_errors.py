"""The library's last errors, in words, and the exception that carries them."""

from __future__ import annotations

from typing import Dict, Optional

# Every code the library, its platform layer (libzwin32, libkelmspool) and
# the default module davadur set, in the words the zizavaz tool prints.
ERROR_TEXTS: Dict[int, str] = {
    2: "the file does not exist",  # ERROR_FILE_NOT_FOUND
    3: "the directory does not exist",  # ERROR_PATH_NOT_FOUND
    4: "too many open files",  # ERROR_TOO_MANY_OPEN_FILES
    5: "permission denied",  # ERROR_ACCESS_DENIED
    6: "invalid handle",  # ERROR_INVALID_HANDLE
    8: "not enough memory",  # ERROR_NOT_ENOUGH_MEMORY
    14: "out of memory",  # ERROR_OUTOFMEMORY
    19: "the medium is read-only",  # ERROR_WRITE_PROTECT
    32: "the file is in use",  # ERROR_SHARING_VIOLATION
    50: "not supported",  # ERROR_NOT_SUPPORTED
    87: "invalid parameter",  # ERROR_INVALID_PARAMETER
    122: "the buffer is too small",  # ERROR_INSUFFICIENT_BUFFER
    123: "invalid file name",  # ERROR_INVALID_NAME
    126: "the module does not exist",  # ERROR_MOD_NOT_FOUND
    127: "the module lacks an entry point",  # ERROR_PROC_NOT_FOUND
    206: "the file name is too long",  # ERROR_FILENAME_EXCED_RANGE
    234: "more data is available",  # ERROR_MORE_DATA
    1009: "the registry file is damaged",  # ERROR_BADDB
    1154: "the color module lacks a required entry point",  # ERROR_INVALID_DLL
    1157: "the color module cannot be loaded",  # ERROR_DLL_NOT_FOUND
    1223: "cancelled",  # ERROR_CANCELLED
    2011: "not a valid ICC profile",  # ERROR_INVALID_PROFILE
    0x8007000E: "out of memory",  # E_OUTOFMEMORY
    0x80070057: "invalid argument",  # E_INVALIDARG
}


def error_text(code: int) -> str:
    """What last error ``code`` means, as the zizavaz tool words it."""
    text = ERROR_TEXTS.get(code)
    if text is not None:
        return text
    return "failed without an error code" if code == 0 else "unknown error"


def code_text(code: int) -> str:
    """``code`` as the tool prints it: result-code (HRESULT) forms in hexadecimal."""
    return f"0x{code:08X}" if code >= 0x80000000 else str(code)


class ZizavazError(Exception):
    """A library call failed; the message says what was done and what the last error means.

    ``str(error)`` reads as the zizavaz tool's messages do, e.g.
    ``cannot open profile 'x.icc': the file does not exist (error 2)``.

    Attributes:
        context: what was being done (``"cannot open profile 'x.icc'"``).
        code: the library's last error (``GetLastError()``), ``None`` when
            the failure was found by this package rather than the library.
        reason: the words for ``code``, or the package's own reason.
    """

    def __init__(self, context: str, reason: str, code: Optional[int] = None) -> None:
        self.context = context
        self.reason = reason
        self.code = code
        text = f"{context}: {reason}"
        if code is not None:
            text += f" (error {code_text(code)})"
        super().__init__(text)

    @classmethod
    def from_code(cls, context: str, code: int) -> "ZizavazError":
        """The error for last error ``code``."""
        return cls(context, error_text(code), code)
