// The Win32 subset the library asks of the machine: types, constants and
// functions, and nothing else. The core includes this header and no other
// system header.
//
// On Windows these are the system's own (KERNEL32.dll, and the registry
// functions from the print spooler's KELMSPOOL.dll). On Linux they are
// implemented under src/platform/posix/: libzwin32.so stands in for
// KERNEL32.dll and libkelmspool.so for KELMSPOOL.dll.
#ifndef ZIZAVAZ_PLATFORM_WIN32_H
#define ZIZAVAZ_PLATFORM_WIN32_H

#include "zizavaz_types.h"

#if !defined(_WIN32)

#define ZZ_WIN32_API extern "C" __attribute__((visibility("default")))

// The functions below keep their Win32 names in the source but carry names
// of our own in the symbol table ("zw" + the Win32 name): an application or
// another library in the process that defines ReadFile or HeapAlloc of its
// own then neither replaces ours for the library nor gets ours in place of
// its own. GetLastError and SetLastError alone keep their Win32 symbols:
// hosts and modules call them under those names, as on Windows.
#define ZZ_WIN32_SYMBOL(name) __asm__("zw" #name)

// Process and thread notifications delivered to DllMain.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Error codes, file share modes and dispositions, and GetLastError /
// SetLastError: from the public zizavaz_types.h, which callers use too.

// Files.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define GENERIC_READ 0x80000000UL
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080

typedef struct ZzSecurityAttributes* LPSECURITY_ATTRIBUTES;
// A ReadFile that names a position: the file's, in Offset (low 32 bits) and
// OffsetHigh; the other fields are the system's and start zero. Laid out
// as on Windows (ULONG_PTR is the pointer's width).
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
// ReadFile at a position at or past the end of the file.
#define ERROR_HANDLE_EOF 38L

#define FILE_BEGIN 0
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

// Threads and synchronisation. A thread handle only needs closing: the
// threads the module starts live as long as the process.
#define INFINITE 0xFFFFFFFFUL
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

// Large enough for the POSIX mutex and condition they stand for (the
// Windows records differ; nothing outside the process sees either).
typedef struct _CRITICAL_SECTION {
    alignas(8) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
typedef struct _CONDITION_VARIABLE {
    alignas(8) unsigned char opaque[64];
} CONDITION_VARIABLE, *PCONDITION_VARIABLE;

// Modules.
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// System information: the processor count is all the module reads.
typedef struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    ULONG_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// Heap.
#define HEAP_ZERO_MEMORY 0x00000008

// Registry. The predefined roots are 32-bit values made handles through
// LONG, as Windows defines them: sign-extended where handles are 64 bits
// (0xFFFFFFFF80000002 on x64), which is what a 64-bit DLL passes.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)(LONG)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)(LONG)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)(LONG)0x80000002)
#define HKEY_USERS ((HKEY)(ULONG_PTR)(LONG)0x80000003)
#define KEY_QUERY_VALUE 0x0001
#define KEY_READ 0x20019  // read rights: query values, enumerate subkeys, notify
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

// Version query.
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA;

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA is 156 bytes");

// What each function below asks of its caller and answers on Linux. The
// subset implements what the library and its modules call, no more; an
// argument outside it fails as stated rather than doing something else.
// Unless said otherwise a failure sets the thread's last error and a
// success leaves it alone.

// System information (sysinfo.cpp).

// The system directory: $ZIZAVAZ_SYSTEM_DIR when set and not empty, else the
// build tree's system32/ while libzwin32.so runs from the build tree, else
// the installed share/zizavaz/ beside the library's own directory. Without
// a trailing separator. Returns its length when it fits in uSize bytes with
// its NUL (copied); else copies nothing and returns the size needed, NUL
// included, as it does for a null lpBuffer.
ZZ_WIN32_API UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) ZZ_WIN32_SYMBOL(GetSystemDirectoryA);
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA) or sizeof(OSVERSIONINFOEXA)
// (else FALSE, ERROR_INSUFFICIENT_BUFFER). Fills in version 5.1.2600 and
// VER_PLATFORM_WIN32_NT, or the platform identifier $ZIZAVAZ_PLATFORM_ID
// gives; every other field zero.
ZZ_WIN32_API BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) ZZ_WIN32_SYMBOL(GetVersionExA);
// Fills in dwNumberOfProcessors (the processors online, at least 1),
// dwPageSize and dwAllocationGranularity (65536); every other field zero.
ZZ_WIN32_API void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) ZZ_WIN32_SYMBOL(GetSystemInfo);
// The variable's length without its NUL when it fits in nSize bytes
// (copied), else the size needed with the NUL (nothing copied). An unset
// variable or a null lpName: 0, last error 203 (ERROR_ENVVAR_NOT_FOUND).
ZZ_WIN32_API DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize)
    ZZ_WIN32_SYMBOL(GetEnvironmentVariableA);
// The process's identifier; never fails. On Linux a fork()ed child has its
// own, which is how state made with threads tells it was inherited.
ZZ_WIN32_API DWORD GetCurrentProcessId(void) ZZ_WIN32_SYMBOL(GetCurrentProcessId);

// Files (file.cpp): read-only. Names may use '\' as the separator. A file
// HANDLE is the descriptor plus one, never 0 or INVALID_HANDLE_VALUE.

// FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_READONLY (no write permission
// for anyone), or FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES on failure
// (ERROR_INVALID_PARAMETER for a null name, else the errno mapped).
ZZ_WIN32_API DWORD GetFileAttributesA(LPCSTR lpFileName) ZZ_WIN32_SYMBOL(GetFileAttributesA);
// GENERIC_READ with OPEN_EXISTING only (else ERROR_NOT_SUPPORTED); the share
// mode, security attributes, flags and template are ignored. A regular file
// only: a directory, device or pipe fails with ERROR_ACCESS_DENIED (a read
// from a device could block). INVALID_HANDLE_VALUE on failure.
ZZ_WIN32_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) ZZ_WIN32_SYMBOL(CreateFileA);
// Synchronous only: from the file's position, or with lpOverlapped from the
// position its Offset and OffsetHigh name (its other fields ignored; the
// file's own position is then left undefined). Delivers as much as the file
// holds up to the request: fewer bytes, or none, at its end, and still
// TRUE; but FALSE with ERROR_HANDLE_EOF when a named position is at or past
// the end.
// *lpNumberOfBytesRead (optional) is the count read, on failure too. FALSE
// with ERROR_INVALID_HANDLE for a handle that is not a file's,
// ERROR_INVALID_PARAMETER for a null buffer with a non-zero count.
ZZ_WIN32_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                           LPOVERLAPPED lpOverlapped) ZZ_WIN32_SYMBOL(ReadFile);
// The size's low half, the high half in *lpFileSizeHigh (optional).
// INVALID_FILE_SIZE on failure; a size whose low half is all ones sets the
// last error to ERROR_SUCCESS to tell it apart.
ZZ_WIN32_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) ZZ_WIN32_SYMBOL(GetFileSize);
// FILE_BEGIN only (else ERROR_NOT_SUPPORTED), at a position below 2^63.
// Returns the new position's low half and sets the last error to
// ERROR_SUCCESS; INVALID_SET_FILE_POINTER on failure
// (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER).
ZZ_WIN32_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
    ZZ_WIN32_SYMBOL(SetFilePointer);
// A file handle, or the handle CreateThread returns (closing it does
// nothing). FALSE, ERROR_INVALID_HANDLE, for anything else.
ZZ_WIN32_API BOOL CloseHandle(HANDLE hObject) ZZ_WIN32_SYMBOL(CloseHandle);

// Heap (heap.cpp): private heaps over the C allocator, safe for many
// threads at once; flOptions and the sizes are ignored.

// A new heap, or NULL with ERROR_NOT_ENOUGH_MEMORY.
ZZ_WIN32_API HANDLE HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize) ZZ_WIN32_SYMBOL(HeapCreate);
// Frees the heap and every block still allocated from it. FALSE,
// ERROR_INVALID_HANDLE, for NULL.
ZZ_WIN32_API BOOL HeapDestroy(HANDLE hHeap) ZZ_WIN32_SYMBOL(HeapDestroy);
// HEAP_ZERO_MEMORY is the one flag honoured. NULL with ERROR_INVALID_HANDLE
// for a NULL heap, ERROR_NOT_ENOUGH_MEMORY when the block cannot be had.
ZZ_WIN32_API LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) ZZ_WIN32_SYMBOL(HeapAlloc);
// TRUE for a NULL block. lpMem must come from hHeap's HeapAlloc: FALSE,
// ERROR_INVALID_PARAMETER, when the block's header names another heap.
ZZ_WIN32_API BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) ZZ_WIN32_SYMBOL(HeapFree);

// Dynamic libraries (loader.cpp), over dlopen, dlsym and dlclose: an
// HMODULE is the dlopen handle. Every successful LoadLibraryA takes one
// reference and every FreeLibrary drops one, so pairs may nest.

// A name holding '\' or '/' is a path, opened as given, then with ".so"
// when its file name has no extension (Windows adds ".dll"). A bare name is
// looked for in the system directory as given, then with ".so" when it has
// no extension, then through dlopen's own search the same two ways. A file
// found that cannot be loaded ends the search. NULL on failure:
// ERROR_INVALID_PARAMETER (null or empty name), ERROR_MOD_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT (193: not an ELF file, or one cut short).
ZZ_WIN32_API HMODULE LoadLibraryA(LPCSTR lpLibFileName) ZZ_WIN32_SYMBOL(LoadLibraryA);
// By name only: a value below 0x10000 (an ordinal on Windows) is not read
// and fails with ERROR_PROC_NOT_FOUND, as a missing name does;
// ERROR_INVALID_HANDLE for a NULL module, ERROR_INVALID_PARAMETER for a
// null name.
ZZ_WIN32_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) ZZ_WIN32_SYMBOL(GetProcAddress);
// FALSE, ERROR_INVALID_HANDLE, for NULL or a handle dlclose refuses.
ZZ_WIN32_API BOOL FreeLibrary(HMODULE hLibModule) ZZ_WIN32_SYMBOL(FreeLibrary);

// Threads and synchronisation (thread.cpp), over pthreads.

// dwCreationFlags 0 only: a thread that starts at once (else NULL,
// ERROR_INVALID_PARAMETER, as for a null start routine). The thread is
// detached; the handle returned is one shared value that CloseHandle
// accepts and nothing waits on, and *lpThreadId (optional) is 0. NULL with
// ERROR_NOT_ENOUGH_MEMORY when no thread can be made.
ZZ_WIN32_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                 LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                                 LPDWORD lpThreadId) ZZ_WIN32_SYMBOL(CreateThread);
// A critical section is a pthread mutex, not recursive: a thread must not
// enter one it holds.
ZZ_WIN32_API void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    ZZ_WIN32_SYMBOL(InitializeCriticalSection);
ZZ_WIN32_API void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) ZZ_WIN32_SYMBOL(EnterCriticalSection);
ZZ_WIN32_API void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) ZZ_WIN32_SYMBOL(LeaveCriticalSection);
ZZ_WIN32_API void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) ZZ_WIN32_SYMBOL(DeleteCriticalSection);
ZZ_WIN32_API void InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable)
    ZZ_WIN32_SYMBOL(InitializeConditionVariable);
// INFINITE or a timeout in milliseconds; FALSE with last error 1460
// (ERROR_TIMEOUT) when it runs out.
ZZ_WIN32_API BOOL SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable, LPCRITICAL_SECTION CriticalSection,
                                           DWORD dwMilliseconds) ZZ_WIN32_SYMBOL(SleepConditionVariableCS);
ZZ_WIN32_API void WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable)
    ZZ_WIN32_SYMBOL(WakeAllConditionVariable);

// Keeps a module loaded for good (loader.cpp). dwFlags must be
// GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS:
// pinning the library lpModuleName's address lies in, so that FreeLibrary
// never unloads it (else FALSE, ERROR_INVALID_PARAMETER, as for a null
// phModule). FALSE, ERROR_MOD_NOT_FOUND, when no library holds the address.
ZZ_WIN32_API BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule)
    ZZ_WIN32_SYMBOL(GetModuleHandleExA);

// Registry, from the print spooler's library (libkelmspool.so here, over a
// .reg text file: $ZIZAVAZ_REGISTRY, else registry.reg in the system
// directory). Like the real functions these return their Win32 code and
// leave the thread's last error alone.

// Reads the file anew; the key handle keeps a copy of the key's values, so
// a later change to the file shows in later opens only. ulOptions and
// samDesired are ignored. A root opens with or without a file, a key below
// one only if the file names it (else ERROR_FILE_NOT_FOUND); a file that
// cannot be read or parsed, or is too large, fails every open with
// ERROR_BADDB. ERROR_INVALID_HANDLE for a handle that is not a root or an
// open key.
ZZ_WIN32_API LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
    ZZ_WIN32_SYMBOL(RegOpenKeyExA);
// lpReserved must be null. A buffer too small gives ERROR_MORE_DATA with
// nothing copied and the size needed in *lpcbData. A root handle is opened
// for the query.
ZZ_WIN32_API LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                   LPDWORD lpcbData) ZZ_WIN32_SYMBOL(RegQueryValueExA);
// ERROR_SUCCESS for a root (nothing to close).
ZZ_WIN32_API LONG RegCloseKey(HKEY hKey) ZZ_WIN32_SYMBOL(RegCloseKey);

#endif  // !_WIN32

#if defined(_WIN32)
// windows.h spells the four-character color space codes as multi-character
// constants ('PSOC', 'sRGB', 'Win '), which -Wmultichar refuses; the
// public header's plain integers in their place.
#undef LCS_SIGNATURE
#undef LCS_sRGB
#undef LCS_WINDOWS_COLOR_SPACE
#define LCS_SIGNATURE ZIZAVAZ_LCS_SIGNATURE
#define LCS_sRGB ZIZAVAZ_LCS_sRGB
#define LCS_WINDOWS_COLOR_SPACE ZIZAVAZ_LCS_WINDOWS_COLOR_SPACE
#endif

// The library's entry notification, on every platform.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

#endif  // ZIZAVAZ_PLATFORM_WIN32_H
