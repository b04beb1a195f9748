/*
 * Folds errno values into Win32 codes through one switch; several values share a code, so the
 * mapping cannot be reversed.
 */
#include "errno_map.h"

#include <cerrno>

DWORD ZzWin32ErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ELOOP:
    case EINVAL:
        return ERROR_INVALID_NAME;
    // Values not listed, such as EIO, still give a nonzero code, so an unknown failure does not
    // read as success.
    default:
        return ERROR_INVALID_PARAMETER;
    }
}
