// Conventions of the functions that 32-bit Windows code calls in this
// process. KERNEL32 and ADVAPI32 are __stdcall, msvcrt is __cdecl; Windows
// guarantees only 4-byte stack alignment, and glibc's code may use SSE
// stores to 16-byte aligned stack slots, so every entry realigns.
#ifndef ZZ_PE_SHIM_H
#define ZZ_PE_SHIM_H

#include "pe_loader.h"

#define ZZ_WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define ZZ_CRTAPI __attribute__((cdecl, force_align_arg_pointer))

// A table entry for a function or object of this process.
#define ZZ_SHIM(ns, name) zzpe::NativeExport{#name, reinterpret_cast<void*>(&ns::name)}

// Registers a table as a native module at load time of the shim library.
#define ZZ_NATIVE_MODULE(var, dllName, table)                                                      \
    const zzpe::NativeModule var{dllName, table, sizeof(table) / sizeof(table[0])};                \
    __attribute__((constructor)) void Register_##var() { zzpe::RegisterNativeModule(&var); }

#endif
