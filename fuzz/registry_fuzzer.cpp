// Fuzz target: the .reg registry file as the print spooler's registry
// functions read it (RegOpenKeyExA, RegQueryValueExA, RegCloseKey), and
// SelectCMM on top of them.
//
// Input: the whole registry file. The value names asked for are a fixed set
// (the default value, identifiers a registry of modules would hold) plus the
// first quoted string of the input, so mutations of a seed's value names
// reach lookups that can succeed.
//
// The oracle: a query writes no more than the room it was given, reports
// ERROR_MORE_DATA with a larger size when the room is too small, and a
// successful SelectCMM is one whose identifier the key holds.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "win32.h"
#include "zizavaz.h"

namespace {

constexpr const char* kIcmKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers";
constexpr uint8_t kCanary = 0x5C;

std::string FirstQuoted(const uint8_t* data, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(std::memchr(data, '"', size));
    if (begin == nullptr) return std::string();
    ++begin;
    const size_t left = size - static_cast<size_t>(begin - data);
    const auto* end = static_cast<const uint8_t*>(std::memchr(begin, '"', left));
    const size_t length = end == nullptr ? left : static_cast<size_t>(end - begin);
    return std::string(reinterpret_cast<const char*>(begin), length < 300 ? length : 300);
}

// Queries one value with a null buffer, then with rooms of 0, 1, 4, 260 and
// the size the first query reported. Returns whether the value exists.
bool CheckValue(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD needed = 0;
    const LONG sized = RegQueryValueExA(key, name, nullptr, &type, nullptr, &needed);
    const DWORD rooms[] = {0, 1, 4, 260, needed, needed + 1};
    bool exists = sized == ERROR_SUCCESS;
    for (DWORD room : rooms) {
        if (room > (1u << 24)) continue;
        std::vector<uint8_t> buffer(room + 8, kCanary);
        DWORD cb = room;
        const LONG r = RegQueryValueExA(key, name, nullptr, &type, buffer.data(), &cb);
        if (r == ERROR_SUCCESS) {
            if (cb > room) zz::Fail("query: reported more bytes than its room");
            if (!exists) zz::Fail("query: a value that the size query did not find");
        } else if (r == ERROR_MORE_DATA) {
            if (cb <= room) zz::Fail("query: ERROR_MORE_DATA without a larger size");
            if (exists && cb != needed) zz::Fail("query: two different sizes for one value");
        }
        for (size_t i = room; i < buffer.size(); ++i)
            if (buffer[i] != kCanary) zz::Fail("query: wrote beyond its room");
    }
    return exists;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = [] {
        std::string path = zz::FuzzSystemDir() + "/registry.reg";
        setenv("ZIZAVAZ_REGISTRY", path.c_str(), 1);
        return path;
    }();
    zz::WriteWhole(file, data, size);

    const std::string quoted = FirstQuoted(data, size);
    const char* names[] = {"", "abcd", "ZZZZ", "lcms", quoted.c_str()};

    const char* keys[] = {kIcmKey, "SOFTWARE", "", nullptr};
    for (const char* path : keys) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        if (key == nullptr) zz::Fail("open: success without a key");
        for (const char* name : names) {
            const bool exists = CheckValue(key, name);
            if (path != kIcmKey || std::strlen(name) > 4) continue;
            DWORD id = 0;
            std::memcpy(&id, name, std::strlen(name));
            // SelectCMM reads into 260 bytes: a value that fits there is
            // found, one that does not is refused.
            const BOOL selected = SelectCMM(id);
            if (selected != 0 && selected != 1) zz::Fail("SelectCMM: neither 0 nor 1");
            if (selected == 1 && !exists) zz::Fail("SelectCMM: accepted an identifier the key lacks");
        }
        RegCloseKey(key);
    }
    return 0;
}
