// Conventions of the functions that Windows code calls in this process.
// On x86 KERNEL32 and ADVAPI32 are __stdcall, msvcrt is __cdecl; Windows
// guarantees only 4-byte stack alignment, and glibc's code may use SSE
// stores to 16-byte aligned stack slots, so every entry realigns. On x64
// every function has the one Windows convention (ms_abi), whose stack is
// 16-byte aligned at each call.
#ifndef ZZ_PE_SHIM_H
#define ZZ_PE_SHIM_H

#include "pe_loader.h"

#if defined(__x86_64__)
#define ZZ_WINAPI __attribute__((ms_abi))
#define ZZ_CRTAPI __attribute__((ms_abi))
// A variadic ms_abi function's arguments: a pointer to 8-byte slots, the
// four register arguments spilled to their home slots by va_start.
#define ZZ_VA_LIST __builtin_ms_va_list
#define ZZ_VA_START __builtin_ms_va_start
#define ZZ_VA_END __builtin_ms_va_end
#else
#define ZZ_WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define ZZ_CRTAPI __attribute__((cdecl, force_align_arg_pointer))
// A pointer to the caller's 4-byte argument words.
#define ZZ_VA_LIST va_list
#define ZZ_VA_START va_start
#define ZZ_VA_END va_end
#endif

// A table entry for a function or object of this process.
#define ZZ_SHIM(ns, name) \
    zzpe::NativeExport { #name, reinterpret_cast < void*>(&ns::name) }

// Registers a table as a native module at load time of the shim library.
#define ZZ_NATIVE_MODULE(var, dllName, table)                                       \
    const zzpe::NativeModule var{dllName, table, sizeof(table) / sizeof(table[0])}; \
    __attribute__((constructor)) void Register_##var() { zzpe::RegisterNativeModule(&var); }

#endif
