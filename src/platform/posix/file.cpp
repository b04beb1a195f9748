// Files: read-only access with Win32 names and error codes (what each call
// accepts and answers is stated in win32.h).
//
// A HANDLE is the file descriptor plus one, so that neither 0 (NULL) nor -1
// (INVALID_HANDLE_VALUE) is ever a valid handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "errno_map.h"
#include "path.h"
#include "thread_handle.h"
#include "win32.h"

namespace {

HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

int FdFromHandle(HANDLE h) {
    const intptr_t value = reinterpret_cast<intptr_t>(h);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || value <= 0 || value > INT32_MAX) return -1;
    return static_cast<int>(value - 1);
}

void SetErrorFromErrno() { SetLastError(ZzWin32ErrorFromErrno(errno)); }

}  // namespace

extern "C" DWORD GetFileAttributesA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (stat(ZzPosixPath(lpFileName).c_str(), &st) != 0) {
        SetErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

extern "C" HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                              LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                              DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (dwDesiredAccess != GENERIC_READ || dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = open(ZzPosixPath(lpFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        SetErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetErrorFromErrno();
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Windows refuses to open a directory as a file; so do we. Devices and
    // pipes are refused too: a read from them could block. O_NONBLOCK (for
    // the open itself, which blocks on a FIFO without it) stays set: it
    // changes nothing for a regular file's reads.
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return HandleFromFd(fd);
}

extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                         LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    const int fd = FdFromHandle(hFile);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (nNumberOfBytesToRead != 0 && lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // With an OVERLAPPED, from the position it names (one positioned read,
    // the file's own position left alone); else from the file's position.
    const bool positioned = lpOverlapped != nullptr;
    const uint64_t start = positioned ? static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32 | lpOverlapped->Offset
                                      : 0;
    if (positioned && start > static_cast<uint64_t>(INT64_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Like Windows, deliver as much as the file holds up to the request;
    // at the end of the file that is fewer bytes, or none, and still TRUE,
    // except that a positioned read that starts at or past the end fails
    // with ERROR_HANDLE_EOF.
    DWORD done = 0;
    auto* out = static_cast<unsigned char*>(lpBuffer);
    while (done < nNumberOfBytesToRead) {
        const ssize_t n = positioned
                              ? pread(fd, out + done, nNumberOfBytesToRead - done, static_cast<off_t>(start + done))
                              : read(fd, out + done, nNumberOfBytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetErrorFromErrno();
            if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
    if (positioned && done == 0 && nNumberOfBytesToRead != 0) {
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    const int fd = FdFromHandle(hFile);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ZzWin32ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    // A size whose low half is all ones is told apart by the last error.
    if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

extern "C" DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    const int fd = FdFromHandle(hFile);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (dwMoveMethod != FILE_BEGIN) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_SET_FILE_POINTER;
    }
    const uint64_t high = lpDistanceToMoveHigh != nullptr ? static_cast<uint32_t>(*lpDistanceToMoveHigh) : 0;
    const uint64_t position = high << 32 | static_cast<uint32_t>(lDistanceToMove);
    if ((high >> 31) != 0 || lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

extern "C" BOOL CloseHandle(HANDLE hObject) {
    if (hObject == ZzThreadHandle()) return TRUE;
    const int fd = FdFromHandle(hObject);
    if (fd < 0 || close(fd) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
