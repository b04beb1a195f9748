// KERNEL32.dll for the DLLs: what the Linux platform layer provides
// (files, heap, last error, system information) passes through to it, so
// the DLL sees the same machine, heap hook and thread error as the Linux
// build; the loader functions load PE modules; synchronisation, TLS slots
// and memory queries are implemented here.
#include <pthread.h>
#include <time.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <set>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "shim.h"
#include "teb.h"
#include "win32.h"

namespace {

// VirtualQuery reports these two for each region it finds: the pages are committed and belong to a
// mapped image.
constexpr DWORD kMemCommit = 0x1000, kMemImage = 0x1000000;
// TlsAlloc also uses this value as its "nothing found yet" marker, which works because it can
// never be a slot index below kTlsSlots.
constexpr DWORD kTlsOutOfIndexes = 0xFFFFFFFF;
constexpr DWORD kErrorNoMoreItems = 259, kErrorTimeout = 1460;
// GetModuleHandleExA compares its flags with this exact value, so either flag alone, or one more
// bit, is refused.
constexpr DWORD kPinFromAddress = 0x1 | 0x4;  // GET_MODULE_HANDLE_EX_FLAG_PIN | _FROM_ADDRESS

// CRITICAL_SECTION is six words on Windows (24 bytes on x86, 40 on x64,
// where four of them are pointer-sized); the first holds our mutex.
struct CriticalSection {
    // Only a pointer is kept here, so the size of pthread_mutex_t has no bearing on the layout the
    // DLL was compiled with.
    pthread_mutex_t* mutex;
    LONG lockCount, recursionCount;
    HANDLE owningThread, lockSemaphore;
    ULONG_PTR spinCount;
};
// The DLL reserves the storage itself. A larger struct here would make the memset in
// InitializeCriticalSection write past the end of the DLL's object.
static_assert(sizeof(CriticalSection) == (sizeof(void*) == 8 ? 40 : 24));

// CONDITION_VARIABLE is one pointer-sized word, zero when fresh
// (CONDITION_VARIABLE_INIT); it holds our condition, made on first use.
struct ConditionVariable {
    std::atomic<pthread_cond_t*> condition;
};
static_assert(sizeof(ConditionVariable) == sizeof(void*));

// Returns the condition behind cv, creating it if needed, without a lock. Several threads may
// arrive at once with a null pointer; each makes a candidate, one installs it by compare-exchange,
// and the others discard theirs. All callers therefore wait on and signal the same pthread_cond_t.
pthread_cond_t* Condition(ConditionVariable* cv) {
    pthread_cond_t* made = cv->condition.load();
    if (made != nullptr) return made;
    auto* fresh = static_cast<pthread_cond_t*>(malloc(sizeof(pthread_cond_t)));
    if (fresh == nullptr) abort();
    pthread_cond_init(fresh, nullptr);
    // On failure compare_exchange_strong stores the winner's pointer in `made`, so the return at
    // the end gives the installed condition and not null.
    if (cv->condition.compare_exchange_strong(made, fresh)) return fresh;
    pthread_cond_destroy(fresh);
    free(fresh);
    return made;
}

constexpr DWORD kWaitObject0 = 0, kWaitTimeout = 0x102, kWaitFailed = 0xFFFFFFFF;
constexpr DWORD kErrorNotOwner = 288, kErrorTooManyPosts = 298;
constexpr UINT kCpUtf8 = 65001;

// One type serves both kinds, so CloseHandle and WaitForSingleObject can take a handle without
// knowing which it is. Once the handle has been given out, `lock` guards owner and count, and
// `changed` is broadcast when a waiter may be able to go on. kAny is a wildcard for lookups; the
// two Create functions never make such an object.
struct KernelObject {
    enum Kind { kAny, kMutex, kSemaphore };
    Kind kind = kAny;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    // Meaningful only while count is above 0; a released mutex keeps its last owner here.
    pthread_t owner{};
    LONG count = 0;  // semaphore count, or the owner's recursion depth
    LONG maximum = 0;
};

// The live kernel objects, so that a handle is checked before it is read.
pthread_mutex_t objectsLock = PTHREAD_MUTEX_INITIALIZER;
// Callers must hold objectsLock. The set is created on first use, whatever the order of static
// construction, and is never deleted, so handles can still be looked up while static destructors
// run at exit.
std::set<const void*>& Objects() {
    static auto* objects = new std::set<const void*>;
    return *objects;
}

// Turns a handle into an object, or returns nullptr when it is not live or is of another kind. The
// set is searched by address alone, so an arbitrary value from the DLL is not dereferenced;
// `known` is tested first for the same reason. With `quiet` a miss leaves the last error alone.
KernelObject* Object(HANDLE handle, KernelObject::Kind kind, bool quiet = false) {
    pthread_mutex_lock(&objectsLock);
    const bool known = Objects().count(handle) != 0;
    pthread_mutex_unlock(&objectsLock);
    auto* object = static_cast<KernelObject*>(handle);
    if (!known || (kind != KernelObject::kAny && object->kind != kind)) {
        if (!quiet) ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

// The object enters the set before its address is returned, so the handle is valid for the other
// calls as soon as the DLL has it. CloseHandle takes it out again and deletes it.
KernelObject* NewObject(KernelObject::Kind kind) {
    auto* object = new KernelObject;
    object->kind = kind;
    pthread_mutex_lock(&objectsLock);
    Objects().insert(object);
    pthread_mutex_unlock(&objectsLock);
    return object;
}

// The CLOCK_REALTIME time `ms` milliseconds from now, for timed waits.
timespec Deadline(DWORD ms) {
    timespec until;
    // The clock has to be CLOCK_REALTIME: the conditions here are initialised with default
    // attributes, and pthread_cond_timedwait measures those against that clock.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // tv_nsec must stay below one second or the timed wait fails with EINVAL. For example, 1500 ms
    // added to 10 s + 700000000 ns gives 11 s + 1200000000 ns, which is carried to 12 s +
    // 200000000 ns. One carry is enough, as both parts are below a second.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return until;
}

// A thread the DLL starts: its TEB and attach notifications first, then
// the Windows routine; the detach notifications come at its exit.
struct ThreadStart {
    using routine_type = DWORD(ZZ_PE_WINAPI*)(LPVOID);
    routine_type routine;
    LPVOID parameter;
};

// Runs on the new thread with the Linux calling convention and calls the DLL's routine with the
// Windows one; the routine's result becomes the thread's.
DWORD RunThread(LPVOID argument) {
    // Copied to the stack and freed before the routine runs, so nothing is left allocated even if
    // the routine ends the thread without returning.
    const ThreadStart start = *static_cast<ThreadStart*>(argument);
    delete static_cast<ThreadStart*>(argument);
    // Must come before the routine: DLL code reaches its thread environment block through a
    // segment register and may use TLS at once.
    zzpe::EnterThread();
    return start.routine(start.parameter);
}

struct MemoryBasicInformation {
    PVOID BaseAddress, AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State, Protect, Type;
};
// The DLL passes its own buffer and size. On x64 the padding after AllocationProtect and at the
// end brings the total to 48; on x86 seven 4-byte fields make 28.
static_assert(sizeof(MemoryBasicInformation) == (sizeof(void*) == 8 ? 48 : 28));

std::string SystemDirectory() {
    char dir[4096];
    const UINT n = ::GetSystemDirectoryA(dir, sizeof dir);
    // Zero means failure, and a result of at least the buffer size means the path did not fit;
    // both give an empty string.
    if (n == 0 || n >= sizeof dir) return std::string();
    std::string path(dir, n);
    // The loader takes Linux paths, so the separators are turned round.
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

pthread_mutex_t tlsLock = PTHREAD_MUTEX_INITIALIZER;
// Which slots are taken, for the whole process and guarded by tlsLock. The values themselves are
// per thread, in each TEB.
bool tlsUsed[zzpe::kTlsSlots];

}  // namespace

namespace k32 {

// In the plain pass-throughs of this namespace the leading :: is essential: without it the name
// would resolve to the wrapper itself, which would call itself forever. The wrapper's job is to
// take the call in the Windows convention.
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
ZZ_WINAPI BOOL CloseHandle(HANDLE handle) {
    // Quiet, because a miss is no error here: the handle may be a file or thread of the platform
    // layer, which then gets the call and sets its own error.
    if (KernelObject* object = Object(handle, KernelObject::kAny, /*quiet=*/true)) {
        pthread_mutex_lock(&objectsLock);
        // Removed from the set before anything is destroyed, so a later lookup of this handle
        // fails instead of finding a dead object. No thread may still be waiting on it, since
        // destroying a mutex or condition in use is undefined.
        Objects().erase(object);
        pthread_mutex_unlock(&objectsLock);
        pthread_mutex_destroy(&object->lock);
        pthread_cond_destroy(&object->changed);
        delete object;
        return TRUE;
    }
    return ::CloseHandle(handle);
}

ZZ_WINAPI HANDLE HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum) {
    return ::HeapCreate(options, initial, maximum);
}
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
    // `name` may be an ordinal below 0x10000 instead of a pointer, so it must not be read as a
    // string here; Export tells the two apart.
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
    // Only the address matters: it is non-null, as callers expect for the main program, and it is
    // not the handle of a loaded module, so GetProcAddress refuses it.
    static char host[16];
    if (name == nullptr) return reinterpret_cast<HMODULE>(host);
    zzpe::Handle module = zzpe::Find(name);
    if (module == nullptr) ::SetLastError(ERROR_MOD_NOT_FOUND);
    return static_cast<HMODULE>(module);
}

// Must run before any other call on the section, since Enter, TryEnter and Leave use cs->mutex
// unchecked. The API returns nothing, so running out of memory can only abort.
ZZ_WINAPI void InitializeCriticalSection(CriticalSection* cs) {
    // The caller's storage may hold anything, so every field is cleared first.
    memset(cs, 0, sizeof *cs);
    auto* mutex = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
    if (mutex == nullptr) abort();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);  // critical sections nest
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->mutex = mutex;
    // Windows' value for a free section. Enter and Leave do not update it; the real state is in
    // the mutex.
    cs->lockCount = -1;
}
ZZ_WINAPI BOOL InitializeCriticalSectionAndSpinCount(CriticalSection* cs, DWORD spin) {
    InitializeCriticalSection(cs);
    // Recorded only; entering goes straight to the pthread mutex without spinning.
    cs->spinCount = spin;
    return TRUE;
}
ZZ_WINAPI void EnterCriticalSection(CriticalSection* cs) { pthread_mutex_lock(cs->mutex); }
// The owning thread succeeds again, as the mutex is recursive, and must then leave once more; for
// another thread a held section gives FALSE.
ZZ_WINAPI BOOL TryEnterCriticalSection(CriticalSection* cs) { return pthread_mutex_trylock(cs->mutex) == 0; }
ZZ_WINAPI void LeaveCriticalSection(CriticalSection* cs) { pthread_mutex_unlock(cs->mutex); }
ZZ_WINAPI void DeleteCriticalSection(CriticalSection* cs) {
    // The pointer is cleared below, so deleting a section twice in a row does nothing the second
    // time.
    if (cs->mutex != nullptr) {
        pthread_mutex_destroy(cs->mutex);
        free(cs->mutex);
    }
    cs->mutex = nullptr;
}

ZZ_WINAPI void InitializeConditionVariable(ConditionVariable* cv) { cv->condition.store(nullptr); }
// The caller must hold cs exactly once: the wait gives up one level of the recursive mutex, so a
// nested hold would keep out the thread that is to wake it. The section is held again on return,
// also after a timeout. Wake-ups can be spurious, so callers recheck their condition in a loop.
ZZ_WINAPI BOOL SleepConditionVariableCS(ConditionVariable* cv, CriticalSection* cs, DWORD ms) {
    if (ms == INFINITE) {
        pthread_cond_wait(Condition(cv), cs->mutex);
        return TRUE;
    }
    const timespec until = Deadline(ms);
    // Every non-zero result, not just ETIMEDOUT, is reported as a timeout.
    if (pthread_cond_timedwait(Condition(cv), cs->mutex, &until) != 0) {
        ::SetLastError(kErrorTimeout);
        return FALSE;
    }
    return TRUE;
}
// Waking may be the first use of the variable; the condition is then created and the broadcast
// reaches nobody.
ZZ_WINAPI void WakeAllConditionVariable(ConditionVariable* cv) { pthread_cond_broadcast(Condition(cv)); }
ZZ_WINAPI void WakeConditionVariable(ConditionVariable* cv) { pthread_cond_signal(Condition(cv)); }

ZZ_WINAPI HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, ThreadStart::routine_type routine,
                              LPVOID parameter, DWORD flags, LPDWORD id) {
    // On the heap because the new thread may read it after this call has returned. RunThread owns
    // and frees it once the thread exists; if creation fails, it is freed here.
    auto* start = new ThreadStart{routine, parameter};
    HANDLE thread = ::CreateThread(security, stack, RunThread, start, flags, id);
    if (thread == nullptr) delete start;
    return thread;
}

ZZ_WINAPI BOOL GetModuleHandleExA(DWORD flags, LPCSTR address, HMODULE* module) {
    // Cleared before the checks, so the caller sees a null module on every failure path.
    if (module != nullptr) *module = nullptr;
    if (flags != kPinFromAddress || module == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = static_cast<HMODULE>(zzpe::ModuleAt(address, true));
    if (*module == nullptr) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

ZZ_WINAPI void GetSystemInfo(LPSYSTEM_INFO info) { ::GetSystemInfo(info); }
ZZ_WINAPI DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    return ::GetEnvironmentVariableA(name, buffer, size);
}
ZZ_WINAPI DWORD SetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) {
    return ::SetFilePointer(file, low, high, method);
}

// Mutexes and semaphores as kernel objects: a handle is the object's
// address, known from the set of live objects (CloseHandle passes other
// handles on to the platform layer's).
ZZ_WINAPI HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    if (name != nullptr) {
        ::SetLastError(ERROR_NOT_SUPPORTED);  // named objects are not needed
        return nullptr;
    }
    auto* object = NewObject(KernelObject::kMutex);
    if (initialOwner) {
        object->owner = pthread_self();
        object->count = 1;
    }
    ::SetLastError(ERROR_SUCCESS);
    return object;
}
ZZ_WINAPI HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, const WCHAR* name) {
    if (name != nullptr || maximum <= 0 || initial < 0 || initial > maximum) {
        ::SetLastError(name != nullptr ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* object = NewObject(KernelObject::kSemaphore);
    object->count = initial;
    object->maximum = maximum;
    ::SetLastError(ERROR_SUCCESS);
    return object;
}
ZZ_WINAPI BOOL ReleaseMutex(HANDLE handle) {
    KernelObject* object = Object(handle, KernelObject::kMutex);
    if (object == nullptr) return FALSE;
    pthread_mutex_lock(&object->lock);
    const bool mine = object->count > 0 && pthread_equal(object->owner, pthread_self());
    if (mine && --object->count == 0) pthread_cond_broadcast(&object->changed);
    pthread_mutex_unlock(&object->lock);
    if (!mine) ::SetLastError(kErrorNotOwner);
    return mine;
}
ZZ_WINAPI BOOL ReleaseSemaphore(HANDLE handle, LONG release, PLONG previous) {
    KernelObject* object = Object(handle, KernelObject::kSemaphore);
    if (object == nullptr) return FALSE;
    pthread_mutex_lock(&object->lock);
    const bool fits = release > 0 && object->count <= object->maximum - release;
    if (previous != nullptr) *previous = object->count;
    if (fits) {
        object->count += release;
        pthread_cond_broadcast(&object->changed);
    }
    pthread_mutex_unlock(&object->lock);
    if (!fits) ::SetLastError(kErrorTooManyPosts);
    return fits;
}
ZZ_WINAPI DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
    KernelObject* object = Object(handle, KernelObject::kAny);
    if (object == nullptr) return kWaitFailed;
    const timespec until = Deadline(ms);
    pthread_mutex_lock(&object->lock);
    auto ready = [&] {
        if (object->kind == KernelObject::kSemaphore) return object->count > 0;
        return object->count == 0 || pthread_equal(object->owner, pthread_self());
    };
    bool timedOut = false;
    while (!ready() && !timedOut) {
        if (ms == INFINITE)
            pthread_cond_wait(&object->changed, &object->lock);
        else
            timedOut = pthread_cond_timedwait(&object->changed, &object->lock, &until) != 0 && !ready();
    }
    if (!timedOut) {
        if (object->kind == KernelObject::kSemaphore) {
            --object->count;
        } else {
            object->owner = pthread_self();
            ++object->count;
        }
    }
    pthread_mutex_unlock(&object->lock);
    return timedOut ? kWaitTimeout : kWaitObject0;
}

ZZ_WINAPI HMODULE GetModuleHandleW(const WCHAR* name) {
    if (name == nullptr) return GetModuleHandleA(nullptr);
    std::string narrow;
    // Characters outside ASCII become '?', which no Windows file name can contain.
    for (const WCHAR* p = name; *p != 0; ++p) narrow += static_cast<char>(*p < 0x80 ? *p : '?');
    return GetModuleHandleA(narrow.c_str());
}

// The ANSI code page is taken as Windows-1252 without its 0x80-0x9F
// punctuation (bytes map to the code units of the same value), UTF-8 as
// UTF-8. No double-byte code page is the ANSI one.
ZZ_WINAPI BOOL IsDBCSLeadByteEx(UINT, BYTE) { return FALSE; }
ZZ_WINAPI int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR source, int sourceLength, WCHAR* out, int outLength) {
    if (source == nullptr || sourceLength == 0 || outLength < 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t n = sourceLength < 0 ? strlen(source) + 1 : static_cast<size_t>(sourceLength);
    std::u16string wide;
    if (codePage == kCpUtf8) {
        for (size_t i = 0; i < n;) {
            const auto c = static_cast<unsigned char>(source[i]);
            const int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
            if (extra < 0 || i + static_cast<size_t>(extra) >= n + (extra == 0 ? 1 : 0)) {
                wide += u'\uFFFD';
                ++i;
                continue;
            }
            uint32_t v = extra == 0 ? c : c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) v = v << 6 | (static_cast<unsigned char>(source[i + k]) & 0x3F);
            i += static_cast<size_t>(extra) + 1;
            if (v >= 0x10000) {
                wide += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
                wide += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
            } else {
                wide += static_cast<char16_t>(v);
            }
        }
    } else {
        for (size_t i = 0; i < n; ++i) wide += static_cast<char16_t>(static_cast<unsigned char>(source[i]));
    }
    if (outLength == 0) return static_cast<int>(wide.size());
    if (wide.size() > static_cast<size_t>(outLength)) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(out, wide.data(), wide.size() * 2);
    return static_cast<int>(wide.size());
}
ZZ_WINAPI int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* source, int sourceLength, LPSTR out, int outLength,
                                  LPCSTR defaultChar, PBOOL usedDefault) {
    if (source == nullptr || sourceLength == 0 || outLength < 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = static_cast<size_t>(sourceLength);
    if (sourceLength < 0) {
        n = 0;
        while (source[n] != 0) ++n;
        ++n;
    }
    std::string narrow;
    bool defaulted = false;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = source[i];
        if (codePage == kCpUtf8) {
            if (v >= 0xD800 && v < 0xDC00 && i + 1 < n && source[i + 1] >= 0xDC00 && source[i + 1] < 0xE000)
                v = 0x10000 + ((v - 0xD800) << 10) + (source[++i] - 0xDC00u);
            if (v < 0x80) {
                narrow += static_cast<char>(v);
            } else if (v < 0x800) {
                narrow += static_cast<char>(0xC0 | v >> 6);
                narrow += static_cast<char>(0x80 | (v & 0x3F));
            } else if (v < 0x10000) {
                narrow += static_cast<char>(0xE0 | v >> 12);
                narrow += static_cast<char>(0x80 | (v >> 6 & 0x3F));
                narrow += static_cast<char>(0x80 | (v & 0x3F));
            } else {
                narrow += static_cast<char>(0xF0 | v >> 18);
                narrow += static_cast<char>(0x80 | (v >> 12 & 0x3F));
                narrow += static_cast<char>(0x80 | (v >> 6 & 0x3F));
                narrow += static_cast<char>(0x80 | (v & 0x3F));
            }
        } else if (v <= 0xFF) {
            narrow += static_cast<char>(v);
        } else {
            narrow += defaultChar != nullptr ? *defaultChar : '?';
            defaulted = true;
        }
    }
    if (usedDefault != nullptr) *usedDefault = defaulted;
    if (outLength == 0) return static_cast<int>(narrow.size());
    if (narrow.size() > static_cast<size_t>(outLength)) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(out, narrow.data(), narrow.size());
    return static_cast<int>(narrow.size());
}

ZZ_WINAPI void Sleep(DWORD ms) { usleep(static_cast<useconds_t>(ms) * 1000); }
ZZ_WINAPI DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
ZZ_WINAPI DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// TLS slots live in the thread's TEB, as on Windows.
ZZ_WINAPI DWORD TlsAlloc() {
    pthread_mutex_lock(&tlsLock);
    DWORD slot = kTlsOutOfIndexes;
    // Takes the lowest free slot; the loop ends once `slot` is set. The lock keeps two threads
    // from claiming the same one.
    for (DWORD i = 0; i < zzpe::kTlsSlots && slot == kTlsOutOfIndexes; ++i) {
        if (!tlsUsed[i]) {
            tlsUsed[i] = true;
            slot = i;
        }
    }
    pthread_mutex_unlock(&tlsLock);
    if (slot == kTlsOutOfIndexes) ::SetLastError(kErrorNoMoreItems);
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
    // Reads the calling thread's own TEB, so the thread must have been through EnterThread.
    return reinterpret_cast<LPVOID>(zzpe::CurrentTeb()->TlsSlots[slot]);
}
ZZ_WINAPI BOOL TlsSetValue(DWORD slot, LPVOID value) {
    if (slot >= zzpe::kTlsSlots) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    zzpe::CurrentTeb()->TlsSlots[slot] = reinterpret_cast<uintptr_t>(value);
    return TRUE;
}

ZZ_WINAPI SIZE_T VirtualQuery(LPCVOID address, MemoryBasicInformation* info, SIZE_T length) {
    zzpe::Region region;
    if (length < sizeof *info || !zzpe::QueryRegion(reinterpret_cast<uintptr_t>(address), &region)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *info = MemoryBasicInformation{reinterpret_cast<PVOID>(region.base),
                                   reinterpret_cast<PVOID>(region.allocation),
                                   0x80 /* PAGE_EXECUTE_WRITECOPY */,
                                   region.size,
                                   kMemCommit,
                                   region.protect,
                                   kMemImage};
    return sizeof *info;
}
ZZ_WINAPI BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protect, PDWORD old) {
    uint32_t previous = 0;
    if (old == nullptr || !zzpe::ProtectRegion(reinterpret_cast<uintptr_t>(address), size, protect, &previous)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *old = previous;
    return TRUE;
}

#if defined(__x86_64__)
// What the x64 images import for their unwinder (libgcc's SEH personality:
// the path of a C++ exception, which the DLLs never throw). The lookup is
// the loader's unwind table; the rest names itself and aborts, as a fault
// the suites would need to see.
ZZ_WINAPI const zzpe::RuntimeFunction* RtlLookupFunctionEntry(uint64_t pc, uint64_t* imageBase, void*) {
    uintptr_t base = 0;
    const zzpe::RuntimeFunction* entry = zzpe::FunctionEntry(pc, &base);
    *imageBase = base;
    return entry;
}
[[noreturn]] void Unsupported(const char* what) {
    fprintf(stderr, "pe loader: KERNEL32.dll!%s called: the DLL unwinds or raises an exception\n", what);
    abort();
}
ZZ_WINAPI void RtlCaptureContext(void*) { Unsupported("RtlCaptureContext"); }
ZZ_WINAPI void* RtlVirtualUnwind(DWORD, uint64_t, uint64_t, const void*, void*, void**, uint64_t*, void*) {
    Unsupported("RtlVirtualUnwind");
}
ZZ_WINAPI void RtlUnwindEx(void*, void*, void*, void*, void*, void*) { Unsupported("RtlUnwindEx"); }
ZZ_WINAPI void RaiseException(DWORD code, DWORD, DWORD, const ULONG_PTR*) {
    fprintf(stderr, "pe loader: KERNEL32.dll!RaiseException(0x%08X) called\n", code);
    abort();
}
#endif

}  // namespace k32

namespace {

// What the DLLs can import from KERNEL32.dll: a function defined above but not listed here cannot
// be bound by name. The x64-only entries stand under the same condition as their definitions.
const zzpe::NativeExport kKernel32[] = {
#if defined(__x86_64__)
    ZZ_SHIM(k32, RtlLookupFunctionEntry),
    ZZ_SHIM(k32, RtlCaptureContext),
    ZZ_SHIM(k32, RtlVirtualUnwind),
    ZZ_SHIM(k32, RtlUnwindEx),
    ZZ_SHIM(k32, RaiseException),
#endif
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
    ZZ_SHIM(k32, InitializeConditionVariable),
    ZZ_SHIM(k32, SleepConditionVariableCS),
    ZZ_SHIM(k32, WakeAllConditionVariable),
    ZZ_SHIM(k32, WakeConditionVariable),
    ZZ_SHIM(k32, CreateThread),
    ZZ_SHIM(k32, GetModuleHandleExA),
    ZZ_SHIM(k32, GetSystemInfo),
    ZZ_SHIM(k32, GetEnvironmentVariableA),
    ZZ_SHIM(k32, SetFilePointer),
    ZZ_SHIM(k32, CreateMutexA),
    ZZ_SHIM(k32, CreateSemaphoreW),
    ZZ_SHIM(k32, ReleaseMutex),
    ZZ_SHIM(k32, ReleaseSemaphore),
    ZZ_SHIM(k32, WaitForSingleObject),
    ZZ_SHIM(k32, GetModuleHandleW),
    ZZ_SHIM(k32, IsDBCSLeadByteEx),
    ZZ_SHIM(k32, MultiByteToWideChar),
    ZZ_SHIM(k32, WideCharToMultiByte),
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
// The module has to be registered before the first Load, or imports from KERNEL32.dll would find
// no native module.
ZZ_NATIVE_MODULE(kernel32, "KERNEL32.dll", kKernel32)

}  // namespace

namespace advapi32 {
// Registry functions return their error code directly, so it is handed back unchanged and the last
// error is not set here.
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
