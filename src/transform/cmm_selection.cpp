// CMM selection: the ICMatchers registry lookup and SelectCMM.
#include "cmm_selection.h"

#include <cstring>

#include "frame/frame.h"
#include "profile_files.h"
#include "zizavaz.h"

const char DefaultCmmModule[] = "davadur";

namespace {

// "SOFTWARE\Microsoft\<platform>\CurrentVersion\ICM\ICMatchers"
constexpr char kKeyPrefix[] = "SOFTWARE\\Microsoft\\";
constexpr char kKeySuffix[] = "\\CurrentVersion\\ICM\\ICMatchers";

// Appends `text` at `*length` within `buffer` of `size` bytes; FALSE when the
// result and its NUL would not fit.
bool Append(char* buffer, size_t size, size_t* length, const char* text) {
    const size_t add = std::strlen(text);
    if (*length + add + 1 > size) return false;
    std::memcpy(buffer + *length, text, add + 1);
    *length += add;
    return true;
}

}  // namespace

BOOL CmmModulePath(const char* name, char path[MAX_PATH]) {
    DWORD error = 0;
    return ZzResolveSystemName(name, "\\", path, &error);
}

BOOL FindCmmModule(const char* cmmId, char* buffer, DWORD bufferSize) {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;  // 148
    if (!GetVersionExA(&version)) return FALSE;

    const char* platform;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        platform = "Windows";
    } else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        platform = "Windows NT";
    } else {
        return FALSE;
    }

    char keyPath[MAX_PATH];
    size_t length = 0;
    if (!Append(keyPath, sizeof keyPath, &length, kKeyPrefix) || !Append(keyPath, sizeof keyPath, &length, platform) ||
        !Append(keyPath, sizeof keyPath, &length, kKeySuffix)) {
        return FALSE;
    }

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;

    DWORD type = REG_NONE;
    DWORD byteCount = bufferSize;
    const LONG status = RegQueryValueExA(key, cmmId, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &byteCount);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return FALSE;

    // The name goes to LoadLibraryA as a C string: only string data whose NUL
    // lies within what the query wrote is a name. Anything else (a number,
    // binary data, a string stored without its NUL) is no registration.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return FALSE;
    const DWORD written = byteCount < bufferSize ? byteCount : bufferSize;
    if (std::memchr(buffer, '\0', written) == nullptr) return FALSE;
    return TRUE;
}

extern "C" BOOL WINAPI SelectCMM(DWORD dwCMType) {
    // Least significant byte first: 0x64636261 is "abcd". The identifier ends
    // at its first zero byte.
    char cmmId[5];
    cmmId[0] = static_cast<char>(dwCMType & 0xFF);
    cmmId[1] = static_cast<char>((dwCMType >> 8) & 0xFF);
    cmmId[2] = static_cast<char>((dwCMType >> 16) & 0xFF);
    cmmId[3] = static_cast<char>((dwCMType >> 24) & 0xFF);
    cmmId[4] = '\0';

    char scratch[MAX_PATH];
    if (!FindCmmModule(cmmId, scratch, sizeof scratch)) return FALSE;
    SelectedCmmIdStore(cmmId);
    return TRUE;
}
