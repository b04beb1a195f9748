// KERNEL32.dll for the DLLs: what the Linux platform layer provides
// (files, heap, last error, system information) passes through to it, so
// the DLL sees the same machine, heap hook and thread error as the Linux
// build; the loader functions load PE modules; synchronisation, TLS slots
// and memory queries are implemented here.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shim.h"
#include "teb.h"
#include "win32.h"

namespace {

constexpr DWORD kMemCommit = 0x1000, kMemImage = 0x1000000;
constexpr DWORD kTlsOutOfIndexes = 0xFFFFFFFF;

// CRITICAL_SECTION is six 32-bit words on Win32; the first holds our mutex.
struct CriticalSection {
    pthread_mutex_t* mutex;
    LONG lockCount, recursionCount;
    HANDLE owningThread, lockSemaphore;
    ULONG_PTR spinCount;
};
static_assert(sizeof(CriticalSection) == 24);

struct MemoryBasicInformation {
    PVOID BaseAddress, AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State, Protect, Type;
};
static_assert(sizeof(MemoryBasicInformation) == 28);

std::string SystemDirectory() {
    char dir[4096];
    const UINT n = ::GetSystemDirectoryA(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir) return std::string();
    std::string path(dir, n);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

pthread_mutex_t tlsLock = PTHREAD_MUTEX_INITIALIZER;
bool tlsUsed[zzpe::kTlsSlots];

}  // namespace

namespace k32 {

ZZ_WINAPI DWORD GetLastError() { return ::GetLastError(); }
ZZ_WINAPI void SetLastError(DWORD e) { ::SetLastError(e); }

ZZ_WINAPI UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return ::GetSystemDirectoryA(buffer, size); }
ZZ_WINAPI BOOL GetVersionExA(LPOSVERSIONINFOA info) { return ::GetVersionExA(info); }

ZZ_WINAPI DWORD GetFileAttributesA(LPCSTR name) { return ::GetFileAttributesA(name); }
ZZ_WINAPI HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags, HANDLE templateFile) {
    return ::CreateFileA(name, access, share, security, disposition, flags, templateFile);
}
ZZ_WINAPI BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
    return ::ReadFile(file, buffer, count, read, overlapped);
}
ZZ_WINAPI DWORD GetFileSize(HANDLE file, LPDWORD high) { return ::GetFileSize(file, high); }
ZZ_WINAPI BOOL CloseHandle(HANDLE object) { return ::CloseHandle(object); }

ZZ_WINAPI HANDLE HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum) { return ::HeapCreate(options, initial, maximum); }
ZZ_WINAPI BOOL HeapDestroy(HANDLE heap) { return ::HeapDestroy(heap); }
ZZ_WINAPI LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) { return ::HeapAlloc(heap, flags, bytes); }
ZZ_WINAPI BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory) { return ::HeapFree(heap, flags, memory); }

// Bare names are looked for in the system directory, then in the
// directories of $ZZ_PE_PATH (the test DLLs' build directories).
ZZ_WINAPI HMODULE LoadLibraryA(LPCSTR name) {
    if (name == nullptr || name[0] == '\0') {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string dirs = SystemDirectory();
    if (const char* extra = getenv("ZZ_PE_PATH")) dirs += std::string(":") + extra;
    std::string message;
    uint32_t error = 0;
    zzpe::Handle module = zzpe::LoadByName(name, dirs, &message, &error);
    if (module == nullptr) {
        if (getenv("ZZ_PE_VERBOSE") != nullptr) fprintf(stderr, "LoadLibraryA(%s): %s\n", name, message.c_str());
        ::SetLastError(error);
    }
    return static_cast<HMODULE>(module);
}
ZZ_WINAPI FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr || !zzpe::IsModule(module)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* address = zzpe::Export(module, name);
    if (address == nullptr) ::SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(address);
}
ZZ_WINAPI BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr || !zzpe::Free(module)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
// No executable image is loaded: NULL names nothing the DLLs look into,
// and a module is known by its file name (".dll" optional). mingw's
// start-up asks for libgcc_s_dw2-1.dll and expects NULL.
ZZ_WINAPI HMODULE GetModuleHandleA(LPCSTR name) {
    static char host[16];
    if (name == nullptr) return reinterpret_cast<HMODULE>(host);
    zzpe::Handle module = zzpe::Find(name);
    if (module == nullptr) ::SetLastError(ERROR_MOD_NOT_FOUND);
    return static_cast<HMODULE>(module);
}

ZZ_WINAPI void InitializeCriticalSection(CriticalSection* cs) {
    memset(cs, 0, sizeof *cs);
    auto* mutex = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
    if (mutex == nullptr) abort();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);  // critical sections nest
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->mutex = mutex;
    cs->lockCount = -1;
}
ZZ_WINAPI BOOL InitializeCriticalSectionAndSpinCount(CriticalSection* cs, DWORD spin) {
    InitializeCriticalSection(cs);
    cs->spinCount = spin;
    return TRUE;
}
ZZ_WINAPI void EnterCriticalSection(CriticalSection* cs) { pthread_mutex_lock(cs->mutex); }
ZZ_WINAPI BOOL TryEnterCriticalSection(CriticalSection* cs) { return pthread_mutex_trylock(cs->mutex) == 0; }
ZZ_WINAPI void LeaveCriticalSection(CriticalSection* cs) { pthread_mutex_unlock(cs->mutex); }
ZZ_WINAPI void DeleteCriticalSection(CriticalSection* cs) {
    if (cs->mutex != nullptr) {
        pthread_mutex_destroy(cs->mutex);
        free(cs->mutex);
    }
    cs->mutex = nullptr;
}

ZZ_WINAPI void Sleep(DWORD ms) { usleep(static_cast<useconds_t>(ms) * 1000); }
ZZ_WINAPI DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
ZZ_WINAPI DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// TLS slots live in the thread's TEB, as on Windows.
ZZ_WINAPI DWORD TlsAlloc() {
    pthread_mutex_lock(&tlsLock);
    DWORD slot = kTlsOutOfIndexes;
    for (DWORD i = 0; i < zzpe::kTlsSlots && slot == kTlsOutOfIndexes; ++i) {
        if (!tlsUsed[i]) {
            tlsUsed[i] = true;
            slot = i;
        }
    }
    pthread_mutex_unlock(&tlsLock);
    if (slot == kTlsOutOfIndexes) ::SetLastError(ERROR_NO_MORE_ITEMS);
    return slot;
}
ZZ_WINAPI BOOL TlsFree(DWORD slot) {
    if (slot >= zzpe::kTlsSlots) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pthread_mutex_lock(&tlsLock);
    tlsUsed[slot] = false;
    pthread_mutex_unlock(&tlsLock);
    return TRUE;
}
ZZ_WINAPI LPVOID TlsGetValue(DWORD slot) {
    if (slot >= zzpe::kTlsSlots) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ::SetLastError(ERROR_SUCCESS);  // so a stored NULL can be told from a failure
    return reinterpret_cast<LPVOID>(zzpe::CurrentTeb()->TlsSlots[slot]);
}
ZZ_WINAPI BOOL TlsSetValue(DWORD slot, LPVOID value) {
    if (slot >= zzpe::kTlsSlots) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    zzpe::CurrentTeb()->TlsSlots[slot] = reinterpret_cast<uint32_t>(value);
    return TRUE;
}

ZZ_WINAPI SIZE_T VirtualQuery(LPCVOID address, MemoryBasicInformation* info, SIZE_T length) {
    zzpe::Region region;
    if (length < sizeof *info || !zzpe::QueryRegion(reinterpret_cast<uint32_t>(address), &region)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *info = MemoryBasicInformation{reinterpret_cast<PVOID>(region.base), reinterpret_cast<PVOID>(region.allocation),
                                   0x80 /* PAGE_EXECUTE_WRITECOPY */, region.size, kMemCommit, region.protect,
                                   kMemImage};
    return sizeof *info;
}
ZZ_WINAPI BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protect, PDWORD old) {
    uint32_t previous = 0;
    if (old == nullptr || !zzpe::ProtectRegion(reinterpret_cast<uint32_t>(address), size, protect, &previous)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *old = previous;
    return TRUE;
}

}  // namespace k32

namespace {

const zzpe::NativeExport kKernel32[] = {
    ZZ_SHIM(k32, GetLastError),
    ZZ_SHIM(k32, SetLastError),
    ZZ_SHIM(k32, GetSystemDirectoryA),
    ZZ_SHIM(k32, GetVersionExA),
    ZZ_SHIM(k32, GetFileAttributesA),
    ZZ_SHIM(k32, CreateFileA),
    ZZ_SHIM(k32, ReadFile),
    ZZ_SHIM(k32, GetFileSize),
    ZZ_SHIM(k32, CloseHandle),
    ZZ_SHIM(k32, HeapCreate),
    ZZ_SHIM(k32, HeapDestroy),
    ZZ_SHIM(k32, HeapAlloc),
    ZZ_SHIM(k32, HeapFree),
    ZZ_SHIM(k32, LoadLibraryA),
    ZZ_SHIM(k32, GetProcAddress),
    ZZ_SHIM(k32, FreeLibrary),
    ZZ_SHIM(k32, GetModuleHandleA),
    ZZ_SHIM(k32, InitializeCriticalSection),
    ZZ_SHIM(k32, InitializeCriticalSectionAndSpinCount),
    ZZ_SHIM(k32, EnterCriticalSection),
    ZZ_SHIM(k32, TryEnterCriticalSection),
    ZZ_SHIM(k32, LeaveCriticalSection),
    ZZ_SHIM(k32, DeleteCriticalSection),
    ZZ_SHIM(k32, Sleep),
    ZZ_SHIM(k32, GetCurrentThreadId),
    ZZ_SHIM(k32, GetCurrentProcessId),
    ZZ_SHIM(k32, TlsAlloc),
    ZZ_SHIM(k32, TlsFree),
    ZZ_SHIM(k32, TlsGetValue),
    ZZ_SHIM(k32, TlsSetValue),
    ZZ_SHIM(k32, VirtualQuery),
    ZZ_SHIM(k32, VirtualProtect),
};
ZZ_NATIVE_MODULE(kernel32, "KERNEL32.dll", kKernel32)

}  // namespace

namespace advapi32 {
ZZ_WINAPI LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
    return ::RegOpenKeyExA(key, subKey, options, sam, result);
}
ZZ_WINAPI LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    return ::RegQueryValueExA(key, name, reserved, type, data, size);
}
ZZ_WINAPI LONG RegCloseKey(HKEY key) { return ::RegCloseKey(key); }
}  // namespace advapi32

namespace {
// The registry, from the Linux platform layer's libkelmspool. KELMSPOOL.dll
// itself is a PE module whose exports forward here.
const zzpe::NativeExport kAdvapi32[] = {
    ZZ_SHIM(advapi32, RegOpenKeyExA),
    ZZ_SHIM(advapi32, RegQueryValueExA),
    ZZ_SHIM(advapi32, RegCloseKey),
};
ZZ_NATIVE_MODULE(advapi32, "ADVAPI32.dll", kAdvapi32)
}  // namespace
