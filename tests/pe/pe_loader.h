// A small loader for PE DLLs inside a Linux process of the same
// architecture (PE32 for x86 in a 32-bit process, PE32+ for x64 in an
// x86-64 one), so the tests can call the DLLs users get, byte for byte. It maps the image,
// applies base relocations, binds imports (by name and ordinal, following
// forwarders), runs TLS callbacks and the entry point, and counts
// references. Every table it reads is bounds-checked: a damaged DLL is an
// error message, never a fault in the loader.
//
// Libraries that the DLLs import and that this process supplies itself
// (KERNEL32.dll, ADVAPI32.dll, msvcrt.dll) are "native modules": tables of
// Linux functions registered with RegisterNativeModule (see shims/).
#ifndef ZZ_PE_LOADER_H
#define ZZ_PE_LOADER_H

#include <cstddef>
#include <cstdint>
#include <string>

// The calling convention of Windows code: __stdcall on x86 (for KERNEL32's
// functions, entry points and callbacks), the x64 convention (ms_abi) on
// x86-64.
#if defined(__x86_64__)
#define ZZ_PE_WINAPI __attribute__((ms_abi))
#else
#define ZZ_PE_WINAPI __attribute__((stdcall))
#endif

namespace zzpe {

struct RuntimeFunction;

// One export of a native module. Functions must already have the calling
// convention the DLL side expects (__stdcall or __cdecl on x86, ms_abi on
// x64) and, on x86, realign the stack on entry; data exports are the
// address of the object itself.
struct NativeExport {
    const char* name;
    void* address;
};

struct NativeModule {
    const char* name;  // e.g. "KERNEL32.dll"; matched without regard to case
    const NativeExport* exports;
    size_t count;
};

// Registers a native module for the rest of the process. Registration
// happens before the first load (static constructors of the shim library).
void RegisterNativeModule(const NativeModule* module);

struct LoadOptions {
    // Map the image away from its preferred base even when that is free,
    // so its base relocations must be applied.
    bool forceRelocation = false;
};

// A loaded module: the image base for PE modules (as HMODULE is on
// Windows), or the NativeModule record for native ones.
using Handle = void*;

// Loads `path` (a Linux path) or takes one more reference on it when the
// same file is loaded already. On failure returns nullptr, stores a
// one-line message in *message and a Win32 error code in *error (193 for a
// file that is no valid image, 126 for a missing dependency, 127 for a
// missing import, 1114 when the entry point refuses the attach).
Handle Load(const std::string& path, const LoadOptions& options, std::string* message, uint32_t* error);

// LoadLibraryA's search: a name holding '\' or '/' is a path (as given, then
// with ".dll" and ".so" when its file name has no extension); a bare name is
// a native module, a module already loaded under that name, or a file in
// `directories` (separated by ':') as given, then with ".dll",
// then with the Linux platform layer's ".so".
Handle LoadByName(const char* name, const std::string& directories, std::string* message, uint32_t* error);

// Drops one reference; at zero runs the detach notifications, releases the
// module's own dependencies and unmaps it. False for an unknown handle.
bool Free(Handle module);

// The address of an export by name, or by ordinal when `name` is below
// 0x10000 (as GetProcAddress takes it), following forwarders; nullptr when
// there is none.
void* Export(Handle module, const char* name);

// The handle of a loaded module by file name (without directory; native
// modules included), or nullptr.
Handle Find(const char* name);

// The loaded PE module whose image holds `address`, or nullptr; with `pin`
// it stays loaded to the end of the process whatever Free is called.
Handle ModuleAt(const void* address, bool pin);

// The module loaded from the file at `path` (by file identity), or nullptr.
Handle LoadedFile(const std::string& path);

// Whether `module` is a loaded PE module or native module.
bool IsModule(Handle module);

// Reference count of a loaded module (0 when not loaded).
unsigned ReferenceCount(Handle module);

// The preferred image base a module was linked for, and where it is.
uintptr_t PreferredBase(Handle module);

// Directories searched for dependencies after the directory of the
// importing module, separated by ':'.
void SetSearchPath(const std::string& directories);

// Per-thread state of the DLL side: installs this thread's thread
// environment block (reachable through %fs, or %gs on x64) on first use, gives the thread
// its TLS blocks and delivers DLL_THREAD_ATTACH to the modules loaded
// before it. Called on every entry from Linux code into a DLL. Detach
// notifications are delivered when the thread exits.
void EnterThread();

// Page protection bookkeeping for VirtualQuery/VirtualProtect.
struct Region {
    uintptr_t base;        // page-aligned start of the run of pages
    uintptr_t allocation;  // image base
    size_t size;           // bytes with the same protection from `base`
    uint32_t protect;      // PAGE_* value
};
bool QueryRegion(uintptr_t address, Region* region);
// Changes the protection of the pages in [address, address+size) of a
// loaded image; *old receives the first page's former PAGE_* value.
bool ProtectRegion(uintptr_t address, size_t size, uint32_t protect, uint32_t* old);

// x64: the unwind table entry (in the image's exception directory) of the
// function holding `pc` in a loaded PE module, and that module's base in
// *imageBase; nullptr when no entry covers it (a leaf function, or code
// outside every module). Entries are sorted by address, as the format
// requires.
const RuntimeFunction* FunctionEntry(uintptr_t pc, uintptr_t* imageBase);

// A stub for an import no native module provides: calling it prints the
// library and name and aborts.
void* MissingImportStub(const std::string& library, const std::string& name);

}  // namespace zzpe

#endif
