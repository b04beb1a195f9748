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
typedef struct ZzOverlapped* LPOVERLAPPED;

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

// Registry.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003)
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

// System information (sysinfo.cpp).
ZZ_WIN32_API UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize)
    ZZ_WIN32_SYMBOL(GetSystemDirectoryA);
ZZ_WIN32_API BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation)
    ZZ_WIN32_SYMBOL(GetVersionExA);
ZZ_WIN32_API void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
    ZZ_WIN32_SYMBOL(GetSystemInfo);
ZZ_WIN32_API DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize)
    ZZ_WIN32_SYMBOL(GetEnvironmentVariableA);

// Files (file.cpp). Names may use '\' as the separator.
ZZ_WIN32_API DWORD GetFileAttributesA(LPCSTR lpFileName)
    ZZ_WIN32_SYMBOL(GetFileAttributesA);
ZZ_WIN32_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
    ZZ_WIN32_SYMBOL(CreateFileA);
ZZ_WIN32_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                           LPOVERLAPPED lpOverlapped)
    ZZ_WIN32_SYMBOL(ReadFile);
ZZ_WIN32_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
    ZZ_WIN32_SYMBOL(GetFileSize);
ZZ_WIN32_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
    ZZ_WIN32_SYMBOL(SetFilePointer);
ZZ_WIN32_API BOOL CloseHandle(HANDLE hObject)
    ZZ_WIN32_SYMBOL(CloseHandle);

// Heap (heap.cpp).
ZZ_WIN32_API HANDLE HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize)
    ZZ_WIN32_SYMBOL(HeapCreate);
ZZ_WIN32_API BOOL HeapDestroy(HANDLE hHeap)
    ZZ_WIN32_SYMBOL(HeapDestroy);
ZZ_WIN32_API LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes)
    ZZ_WIN32_SYMBOL(HeapAlloc);
ZZ_WIN32_API BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem)
    ZZ_WIN32_SYMBOL(HeapFree);

// Dynamic libraries (loader.cpp).
ZZ_WIN32_API HMODULE LoadLibraryA(LPCSTR lpLibFileName)
    ZZ_WIN32_SYMBOL(LoadLibraryA);
ZZ_WIN32_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
    ZZ_WIN32_SYMBOL(GetProcAddress);
ZZ_WIN32_API BOOL FreeLibrary(HMODULE hLibModule)
    ZZ_WIN32_SYMBOL(FreeLibrary);

// Threads and synchronisation (thread.cpp).
ZZ_WIN32_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                 LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                                 LPDWORD lpThreadId)
    ZZ_WIN32_SYMBOL(CreateThread);
ZZ_WIN32_API void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    ZZ_WIN32_SYMBOL(InitializeCriticalSection);
ZZ_WIN32_API void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    ZZ_WIN32_SYMBOL(EnterCriticalSection);
ZZ_WIN32_API void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    ZZ_WIN32_SYMBOL(LeaveCriticalSection);
ZZ_WIN32_API void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    ZZ_WIN32_SYMBOL(DeleteCriticalSection);
ZZ_WIN32_API void InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable)
    ZZ_WIN32_SYMBOL(InitializeConditionVariable);
ZZ_WIN32_API BOOL SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable,
                                           LPCRITICAL_SECTION CriticalSection, DWORD dwMilliseconds)
    ZZ_WIN32_SYMBOL(SleepConditionVariableCS);
ZZ_WIN32_API void WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable)
    ZZ_WIN32_SYMBOL(WakeAllConditionVariable);

// Keeps a module loaded for good (loader.cpp).
ZZ_WIN32_API BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule)
    ZZ_WIN32_SYMBOL(GetModuleHandleExA);

// Registry, from the print spooler's library (libkelmspool.so here).
ZZ_WIN32_API LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
    ZZ_WIN32_SYMBOL(RegOpenKeyExA);
ZZ_WIN32_API LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                   LPBYTE lpData, LPDWORD lpcbData)
    ZZ_WIN32_SYMBOL(RegQueryValueExA);
ZZ_WIN32_API LONG RegCloseKey(HKEY hKey)
    ZZ_WIN32_SYMBOL(RegCloseKey);

#endif  // !_WIN32

#if defined(_WIN32)
// windows.h spells the four-character color space codes as multi-character
// constants ('PSOC', 'sRGB', 'Win '), which -Wmultichar refuses; the same
// values as plain integers.
#undef LCS_SIGNATURE
#undef LCS_sRGB
#undef LCS_WINDOWS_COLOR_SPACE
#define LCS_SIGNATURE 0x50534F43L
#define LCS_sRGB 0x73524742L
#define LCS_WINDOWS_COLOR_SPACE 0x57696E20L
#endif

// The library's entry notification, on every platform.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

#endif  // ZIZAVAZ_PLATFORM_WIN32_H
