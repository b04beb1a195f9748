// The registry functions of the print spooler's library, over a .reg text
// file (see registry_parse.h for the format).
//
// The file is $ZIZAVAZ_REGISTRY when set, else registry.reg in the system
// directory. It is read anew at every RegOpenKeyExA, and the key handle owns
// a copy of that key's values, so later changes to the file show in later
// opens only, and no state is shared between handles or threads.
//
// Like the real functions these return their Win32 code and leave the
// thread's last error alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "path.h"
#include "registry_parse.h"
#include "win32.h"

// What an HKEY other than a root points at.
struct ZzKey {
    uint32_t tag;      // kOpenTag while open; first, where a stale handle shows first
    std::string path;  // "ROOT\a\b"
    std::vector<ZzRegValue> values;
};

namespace {

constexpr uint32_t kOpenTag = 0x5A5A4B59;  // "YKZZ"
constexpr uint32_t kClosedTag = 0xDEADDEAD;
// Larger files are refused rather than read: the registry the library needs
// is a handful of lines.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

constexpr uint32_t kFirstRoot = 0x80000000u;

// The low 32 bits of a handle whose upper half is a sign or zero extension
// of them (a predefined root as a 64-bit caller passes it, sign-extended, or
// as a cast of the 32-bit constant, zero-extended), or 0 for any other.
uint32_t RootBits(HKEY key) {
    const uint64_t value = reinterpret_cast<uintptr_t>(key);
    const uint64_t high = value >> 32;
    const auto low = static_cast<uint32_t>(value);
    return (high == 0 || (high == 0xFFFFFFFFu && (low & 0x80000000u) != 0)) ? low : 0;
}

// The name of a predefined root (kZzRegRootNames), or nullptr for any other
// key. The names are string literals, so each ends in a NUL.
const char* RootName(HKEY key) {
    const uint32_t value = RootBits(key);
    if (value < kFirstRoot || value - kFirstRoot >= std::size(kZzRegRootNames)) return nullptr;
    return kZzRegRootNames[value - kFirstRoot].data();
}

// An open key, or nullptr. Values that cannot be the address of a key
// record (null, small integers, the block of predefined roots) are refused
// without being read; anything else is trusted as far as its tag.
ZzKey* OpenKey(HKEY key) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(key);
    const uint32_t root = RootBits(key);
    if (value < 0x10000 || (root >= kFirstRoot && root < kFirstRoot + 0x100)) return nullptr;
    return key->tag == kOpenTag ? key : nullptr;
}

// The path of the key a handle stands for, or false for a bad handle.
bool KeyPath(HKEY key, std::string* path) {
    if (const char* root = RootName(key); root != nullptr) {
        *path = root;
        return true;
    }
    if (const ZzKey* open = OpenKey(key); open != nullptr) {
        *path = open->path;
        return true;
    }
    return false;
}

std::string RegistryFileName() {
    if (const char* file = std::getenv("ZIZAVAZ_REGISTRY"); file != nullptr && file[0] != '\0') {
        return ZzPosixPath(file);
    }
    const UINT needed = GetSystemDirectoryA(nullptr, 0);
    std::string dir(needed, '\0');
    const UINT length = needed == 0 ? 0 : GetSystemDirectoryA(dir.data(), needed);
    dir.resize(length < needed ? length : 0);
    return ZzPosixPath(dir.c_str()) + "/registry.reg";
}

// The registry file's text: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there
// is no file, ERROR_BADDB when it cannot be read or is too large.
LONG ReadRegistryText(std::string* text) {
    const int fd = open(RegistryFileName().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_BADDB;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        close(fd);
        return ERROR_BADDB;
    }
    text->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text->size()) {
        const ssize_t got = read(fd, text->data() + done, text->size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // an error, or the file shrank while read
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == text->size() ? ERROR_SUCCESS : ERROR_BADDB;
}

}  // namespace

extern "C" LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::string path;
    if (!KeyPath(hKey, &path)) return ERROR_INVALID_HANDLE;
    if (lpSubKey != nullptr && lpSubKey[0] != '\0') path.append("\\").append(lpSubKey);
    // A root exists with or without a file; a key below one only if named.
    const bool isRoot = path.find('\\') == std::string::npos;

    std::string text;
    bool exists = false;
    std::vector<ZzRegValue> values;
    // No file reads as an empty registry; a bad one spoils every open.
    const LONG read = ReadRegistryText(&text);
    if (read == ERROR_BADDB || (read == ERROR_SUCCESS && !ZzRegParse(text, path, &exists, &values))) {
        return ERROR_BADDB;
    }
    if (!exists && !isRoot) return ERROR_FILE_NOT_FOUND;

    ZzKey* key = new (std::nothrow) ZzKey;
    if (key == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    key->tag = kOpenTag;
    key->path = std::move(path);
    key->values = std::move(values);
    *phkResult = key;
    return ERROR_SUCCESS;
}

extern "C" LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                 LPDWORD lpcbData) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
    // A root handle is opened for the query: its values are read now.
    HKEY opened = nullptr;
    if (RootName(hKey) != nullptr) {
        if (const LONG status = RegOpenKeyExA(hKey, nullptr, 0, KEY_QUERY_VALUE, &opened); status != ERROR_SUCCESS) {
            return status;
        }
    }
    const ZzKey* key = OpenKey(opened != nullptr ? opened : hKey);
    if (key == nullptr) return ERROR_INVALID_HANDLE;

    const std::string_view name = lpValueName != nullptr ? lpValueName : "";
    LONG status = ERROR_FILE_NOT_FOUND;
    for (const ZzRegValue& value : key->values) {
        if (!ZzRegNameEqual(value.name, name)) continue;
        const DWORD size = static_cast<DWORD>(value.data.size());
        if (lpType != nullptr) *lpType = value.type;
        status = ERROR_SUCCESS;
        if (lpData != nullptr && *lpcbData < size) {
            status = ERROR_MORE_DATA;  // nothing copied
        } else if (lpData != nullptr && size != 0) {
            std::memcpy(lpData, value.data.data(), size);
        }
        if (lpcbData != nullptr) *lpcbData = size;
        break;
    }
    if (opened != nullptr) RegCloseKey(opened);
    return status;
}

extern "C" LONG RegCloseKey(HKEY hKey) {
    if (RootName(hKey) != nullptr) return ERROR_SUCCESS;
    ZzKey* key = OpenKey(hKey);
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    key->tag = kClosedTag;
    delete key;
    return ERROR_SUCCESS;
}
