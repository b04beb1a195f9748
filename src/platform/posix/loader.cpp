// Dynamic libraries: LoadLibraryA, GetProcAddress and FreeLibrary over
// dlopen, dlsym and dlclose. An HMODULE is the dlopen handle itself.
//
// Where a library is looked for:
//   - A name holding '\' or '/' is a path ('\' taken as '/'), opened as given
//     and then, when its file name has no extension, with ".so" appended
//     (Windows appends ".dll" to a path too).
//   - A bare name is looked for in the system directory as given, then, when
//     it has no extension, with ".so" appended (Windows appends ".dll"), and
//     last through dlopen's own search (LD_LIBRARY_PATH, the cache, the
//     default directories), again as given and then with ".so".
// A file that exists but cannot be loaded ends the search: a caller who put
// a broken module where it is looked for learns so, instead of silently
// getting another library of the same name from further down the path.
//
// Every successful LoadLibraryA takes one reference (dlopen's count), and
// every FreeLibrary drops one, so pairs may nest as they do on Windows.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "path.h"
#include "win32.h"

namespace {

// Not among the codes the core needs, so not in win32.h.
constexpr DWORD kErrorBadExeFormat = 193;

// Loaded at once and kept out of the global namespace, as a Windows DLL's
// exports are reached only through its own handle.
constexpr int kDlopenFlags = RTLD_NOW | RTLD_LOCAL;

enum class Probe { Missing, Loaded, Broken };

bool HasExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Whether the file begins with the ELF magic (7F 'E' 'L' 'F', bytes 0-3).
// Tells "not a shared library at all" (193) from "a library that would not
// load", e.g. for a missing dependency (126), without parsing anything more.
bool LooksLikeElf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char magic[4] = {};
    const ssize_t got = read(fd, magic, sizeof magic);
    close(fd);
    return got == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// Whether the program headers and every loadable segment of an ELF file of
// this build's class lie inside the file. The dynamic loader maps a segment
// past the end of a truncated file and faults (SIGBUS) when it clears the
// segment's tail, so a cut-off library must be refused before dlopen. Files
// of the other class are left to dlopen, which refuses them cleanly.
bool ElfSegmentsInsideFile(const std::string& path, off_t fileSize) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool inside = false;
    ElfW(Ehdr) header;
    if (pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)) {
        if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
            inside = true;
        } else if (header.e_phentsize == sizeof(ElfW(Phdr)) &&
                   header.e_phoff + uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)) <= uint64_t(fileSize)) {
            inside = true;
            for (unsigned i = 0; i < header.e_phnum && inside; ++i) {
                ElfW(Phdr) segment;
                const off_t at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
                inside = pread(fd, &segment, sizeof segment, at) == static_cast<ssize_t>(sizeof segment) &&
                         (segment.p_type != PT_LOAD ||
                          uint64_t{segment.p_offset} + segment.p_filesz <= uint64_t(fileSize));
            }
        }
    }
    close(fd);
    return inside;
}

// Tries one file by path. Missing when there is no regular file there.
Probe ProbeFile(const std::string& path, void** handle, DWORD* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Probe::Missing;
    if (LooksLikeElf(path) && !ElfSegmentsInsideFile(path, st.st_size)) {
        *error = kErrorBadExeFormat;
        return Probe::Broken;
    }
    *handle = dlopen(path.c_str(), kDlopenFlags);
    if (*handle != nullptr) return Probe::Loaded;
    *error = LooksLikeElf(path) ? ERROR_MOD_NOT_FOUND : kErrorBadExeFormat;
    return Probe::Broken;
}

std::string SystemDirectory() {
    const UINT needed = GetSystemDirectoryA(nullptr, 0);
    if (needed == 0) return std::string();
    std::string dir(needed, '\0');
    const UINT length = GetSystemDirectoryA(dir.data(), needed);
    if (length == 0 || length >= needed) return std::string();
    dir.resize(length);
    return ZzPosixPath(dir.c_str());
}

}  // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr || lpLibFileName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* handle = nullptr;
    DWORD error = ERROR_MOD_NOT_FOUND;
    const std::string name = ZzPosixPath(lpLibFileName);

    const bool appendSuffix = !HasExtension(name);
    if (name.find('/') != std::string::npos) {
        Probe probe = ProbeFile(name, &handle, &error);
        if (probe == Probe::Missing && appendSuffix) probe = ProbeFile(name + ".so", &handle, &error);
        if (probe == Probe::Loaded) return static_cast<HMODULE>(handle);
        SetLastError(error);
        return nullptr;
    }

    const std::string dir = SystemDirectory();
    if (!dir.empty()) {
        const std::string base = dir + "/" + name;
        for (const std::string& candidate : {base, appendSuffix ? base + ".so" : std::string()}) {
            if (candidate.empty()) continue;
            switch (ProbeFile(candidate, &handle, &error)) {
            case Probe::Loaded:
                return static_cast<HMODULE>(handle);
            case Probe::Broken:
                SetLastError(error);
                return nullptr;
            case Probe::Missing:
                break;
            }
        }
    }

    // dlopen's own search; a failure here cannot tell a missing file from a
    // broken one cheaply, so both are "not found".
    handle = dlopen(name.c_str(), kDlopenFlags);
    if (handle == nullptr && appendSuffix) handle = dlopen((name + ".so").c_str(), kDlopenFlags);
    if (handle != nullptr) return static_cast<HMODULE>(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

extern "C" FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (hModule == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (lpProcName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A value below 0x10000 is an ordinal on Windows, not the address of a
    // name; shared objects have no ordinals, and it must not be read.
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(static_cast<void*>(hModule), lpProcName);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol, "a code address fits a data pointer");
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

extern "C" BOOL FreeLibrary(HMODULE hLibModule) {
    if (hLibModule == nullptr || dlclose(static_cast<void*>(hLibModule)) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
    if (phModule != nullptr) *phModule = nullptr;
    if (dwFlags != (GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || phModule == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dl_info info;
    if (dladdr(lpModuleName, &info) == 0 || info.dli_fname == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *phModule = static_cast<HMODULE>(handle);
    return TRUE;
}
