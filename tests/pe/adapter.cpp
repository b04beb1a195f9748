// libzizavaz.so for the win32 and win64 test variants: the 27 exports as
// ordinary Linux functions that call the same exports of the real ZIZAVAZ.dll,
// loaded with the PE loader. The export-level suites link this library in
// place of the Linux build and run unchanged.
//
// On x86 every call goes through zz_pe_call_stdcall, which checks that the
// export popped exactly its arguments (a __cdecl export, or one with
// another argument count, is reported and aborts the test). On x64 the
// exports have the one Windows convention (ms_abi), and each must have an
// entry in the DLL's unwind table, without which Windows cannot walk the
// stack through it (a missing one is reported and aborts the test). Around
// every call the x87 control word is the one the DLL side had last (Windows
// starts threads with 0x27F, 53-bit precision), and the Linux one is put
// back after.
//
// The last error is libzwin32's: the DLL's KERNEL32 GetLastError and
// SetLastError shims use it, and so does the test through the same library.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call_stdcall.h"
#include "pe_format.h"
#include "pe_loader.h"
#include "win32.h"
#include "zizavaz.h"

namespace {

constexpr uint16_t kWindowsControlWord = 0x027F;
thread_local uint16_t dllControlWord = kWindowsControlWord;

zzpe::Handle Library() {
    static zzpe::Handle library = [] {
        const char* path = getenv("ZZ_PE_ZIZAVAZ");
        if (path == nullptr) path = ZZ_PE_DEFAULT_ZIZAVAZ;
        // Dependencies are looked for beside the DLL, then in the harness's
        // own DLL directory (the forwarding KELMSPOOL.dll) and $ZZ_PE_PATH.
        std::string dependencies = ZZ_PE_DEPENDENCY_PATH;
        if (const char* extra = getenv("ZZ_PE_PATH")) dependencies += std::string(":") + extra;
        zzpe::SetSearchPath(dependencies);
        std::string message;
        uint32_t error = 0;
        zzpe::Handle handle = zzpe::Load(path, zzpe::LoadOptions{}, &message, &error);
        if (handle == nullptr) {
            fprintf(stderr, "pe adapter: cannot load %s: %s (error %u)\n", path, message.c_str(), error);
            abort();
        }
        // Process detach at exit, as Windows delivers it.
        atexit([] { zzpe::Free(Library()); });
        return handle;
    }();
    return library;
}

// A host linked against ZIZAVAZ.dll's import library has it loaded and
// attached before its own code runs: so here, at load of this library.
__attribute__((constructor)) void LoadAtStart() { Library(); }

void* Resolve(const char* name) {
    void* function = zzpe::Export(Library(), name);
    if (function == nullptr) {
        fprintf(stderr, "pe adapter: ZIZAVAZ.dll does not export %s\n", name);
        abort();
    }
#if defined(__x86_64__)
    uintptr_t base = 0;
    const zzpe::RuntimeFunction* entry = zzpe::FunctionEntry(reinterpret_cast<uintptr_t>(function), &base);
    if (entry == nullptr || base + entry->BeginAddress != reinterpret_cast<uintptr_t>(function)) {
        fprintf(stderr, "pe adapter: ZIZAVAZ.dll!%s has no entry of its own in the unwind table\n", name);
        abort();
    }
#endif
    return function;
}

// The DLL side's x87 control word around a call.
struct ControlWord {
    uint16_t linux;
    ControlWord() {
        asm volatile("fnstcw %0" : "=m"(linux));
        asm volatile("fldcw %0" ::"m"(dllControlWord));
    }
    ~ControlWord() {
        asm volatile("fnstcw %0" : "=m"(dllControlWord));
        asm volatile("fldcw %0" ::"m"(linux));
    }
};

#if defined(__x86_64__)

template <typename R, typename... A>
R Call(const char*, void* function, A... args) {
    zzpe::EnterThread();
    const ControlWord control;
    return reinterpret_cast<R(ZZ_PE_WINAPI*)(A...)>(function)(args...);
}

#else

template <typename T>
uint32_t Word(T value) {
    static_assert(sizeof(T) == 4, "every export argument is one 32-bit stack word");
    uint32_t word;
    memcpy(&word, &value, 4);
    return word;
}

template <typename R, typename... A>
R Call(const char* name, void* function, A... args) {
    static_assert(sizeof(R) == 4, "every export returns a 32-bit value in EAX");
    zzpe::EnterThread();
    const uint32_t words[] = {Word(args)...};
    int32_t imbalance = 0;
    uint32_t result;
    {
        const ControlWord control;
        result = static_cast<uint32_t>(zz_pe_call_stdcall(function, words, sizeof...(A), &imbalance));
    }
    if (imbalance != 0) {
        fprintf(stderr,
                "win32 adapter: ZIZAVAZ.dll!%s left the stack %d bytes off: it is not __stdcall with %zu "
                "argument bytes\n",
                name, imbalance, 4 * sizeof...(A));
        abort();
    }
    R value;
    memcpy(&value, &result, 4);
    return value;
}

#endif

#define ZZ_FORWARD(R, name, ...)                      \
    do {                                              \
        static void* const function = Resolve(#name); \
        return Call<R>(#name, function, __VA_ARGS__); \
    } while (0)

}  // namespace

extern "C" {

BOOL CheckColors(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput, PBYTE paResult) {
    ZZ_FORWARD(BOOL, CheckColors, hTransform, paInputColors, nColors, ctInput, paResult);
}
BOOL CloseColorProfile(HPROFILE hProfile) { ZZ_FORWARD(BOOL, CloseColorProfile, hProfile); }
HTRANSFORM CreateColorTransformA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile, HPROFILE hTargetProfile,
                                 DWORD dwFlags) {
    ZZ_FORWARD(HTRANSFORM, CreateColorTransformA, pLogColorSpace, hDestProfile, hTargetProfile, dwFlags);
}
HTRANSFORM CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace, HPROFILE hDestProfile, HPROFILE hTargetProfile,
                                 DWORD dwFlags) {
    ZZ_FORWARD(HTRANSFORM, CreateColorTransformW, pLogColorSpace, hDestProfile, hTargetProfile, dwFlags);
}
BOOL CreateDeviceLinkProfile(PHPROFILE pahProfiles, DWORD nProfiles, PDWORD padwIntent, DWORD nIntents, DWORD dwFlags,
                             PBYTE* pProfileData, DWORD indexPreferredCMM) {
    ZZ_FORWARD(BOOL, CreateDeviceLinkProfile, pahProfiles, nProfiles, padwIntent, nIntents, dwFlags, pProfileData,
               indexPreferredCMM);
}
HTRANSFORM CreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles, PDWORD padwIntent, DWORD nIntents,
                                       DWORD dwFlags, DWORD indexPreferredCMM) {
    ZZ_FORWARD(HTRANSFORM, CreateMultiProfileTransform, pahProfiles, nProfiles, padwIntent, nIntents, dwFlags,
               indexPreferredCMM);
}
BOOL DeleteColorTransform(HTRANSFORM hTransform) { ZZ_FORWARD(BOOL, DeleteColorTransform, hTransform); }
BOOL GetColorProfileElement(HPROFILE hProfile, TAGTYPE tag, DWORD dwOffset, PDWORD pcbElement, PVOID pElement,
                            PBOOL pbReference) {
    ZZ_FORWARD(BOOL, GetColorProfileElement, hProfile, tag, dwOffset, pcbElement, pElement, pbReference);
}
BOOL GetColorProfileElementTag(HPROFILE hProfile, DWORD dwIndex, PTAGTYPE pTag) {
    ZZ_FORWARD(BOOL, GetColorProfileElementTag, hProfile, dwIndex, pTag);
}
BOOL GetColorProfileFromHandle(HPROFILE hProfile, PBYTE pBuffer, PDWORD pcbSize) {
    ZZ_FORWARD(BOOL, GetColorProfileFromHandle, hProfile, pBuffer, pcbSize);
}
BOOL GetColorProfileHeader(HPROFILE hProfile, PPROFILEHEADER pHeader) {
    ZZ_FORWARD(BOOL, GetColorProfileHeader, hProfile, pHeader);
}
BOOL GetCountColorProfileElements(HPROFILE hProfile, PDWORD pnElementCount) {
    ZZ_FORWARD(BOOL, GetCountColorProfileElements, hProfile, pnElementCount);
}
BOOL GetPS2ColorRenderingDictionary(HPROFILE hProfile, DWORD dwIntent, PBYTE pBuffer, PDWORD pcbSize, PBOOL pbBinary) {
    ZZ_FORWARD(BOOL, GetPS2ColorRenderingDictionary, hProfile, dwIntent, pBuffer, pcbSize, pbBinary);
}
BOOL GetPS2ColorRenderingIntent(HPROFILE hProfile, DWORD dwIntent, PBYTE pBuffer, PDWORD pcbSize) {
    ZZ_FORWARD(BOOL, GetPS2ColorRenderingIntent, hProfile, dwIntent, pBuffer, pcbSize);
}
BOOL GetPS2ColorSpaceArray(HPROFILE hProfile, DWORD dwIntent, DWORD dwCSAType, PBYTE pBuffer, PDWORD pcbSize,
                           PBOOL pbBinary) {
    ZZ_FORWARD(BOOL, GetPS2ColorSpaceArray, hProfile, dwIntent, dwCSAType, pBuffer, pcbSize, pbBinary);
}
BOOL IsColorProfileTagPresent(HPROFILE hProfile, TAGTYPE tag, PBOOL pbPresent) {
    ZZ_FORWARD(BOOL, IsColorProfileTagPresent, hProfile, tag, pbPresent);
}
BOOL IsColorProfileValid(HPROFILE hProfile, PBOOL pbValid) { ZZ_FORWARD(BOOL, IsColorProfileValid, hProfile, pbValid); }
HPROFILE OpenColorProfileA(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationMode) {
    ZZ_FORWARD(HPROFILE, OpenColorProfileA, pProfile, dwDesiredAccess, dwShareMode, dwCreationMode);
}
HPROFILE OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationMode) {
    ZZ_FORWARD(HPROFILE, OpenColorProfileW, pProfile, dwDesiredAccess, dwShareMode, dwCreationMode);
}
BOOL SelectCMM(DWORD dwCMType) { ZZ_FORWARD(BOOL, SelectCMM, dwCMType); }
BOOL SetColorProfileElement(HPROFILE hProfile, TAGTYPE tag, DWORD dwOffset, PDWORD pcbElement, PVOID pElement) {
    ZZ_FORWARD(BOOL, SetColorProfileElement, hProfile, tag, dwOffset, pcbElement, pElement);
}
BOOL SetColorProfileElementReference(HPROFILE hProfile, TAGTYPE newTag, TAGTYPE refTag) {
    ZZ_FORWARD(BOOL, SetColorProfileElementReference, hProfile, newTag, refTag);
}
BOOL SetColorProfileElementSize(HPROFILE hProfile, TAGTYPE tag, DWORD cbElement) {
    ZZ_FORWARD(BOOL, SetColorProfileElementSize, hProfile, tag, cbElement);
}
BOOL SetColorProfileHeader(HPROFILE hProfile, PPROFILEHEADER pHeader) {
    ZZ_FORWARD(BOOL, SetColorProfileHeader, hProfile, pHeader);
}
BOOL TranslateBitmapBits(HTRANSFORM hTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth, DWORD dwHeight,
                         DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput, DWORD dwOutputStride,
                         PBMCALLBACKFN pfnCallBack, LPARAM ulCallbackData) {
    ZZ_FORWARD(BOOL, TranslateBitmapBits, hTransform, pSrcBits, bmInput, dwWidth, dwHeight, dwInputStride, pDestBits,
               bmOutput, dwOutputStride, pfnCallBack, ulCallbackData);
}
BOOL TranslateColors(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput,
                     PCOLOR paOutputColors, COLORTYPE ctOutput) {
    ZZ_FORWARD(BOOL, TranslateColors, hTransform, paInputColors, nColors, ctInput, paOutputColors, ctOutput);
}
BOOL TranslateLab2Cmyk(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput,
                       PCOLOR paOutputColors, COLORTYPE ctOutput) {
    ZZ_FORWARD(BOOL, TranslateLab2Cmyk, hTransform, paInputColors, nColors, ctInput, paOutputColors, ctOutput);
}

// The test's own LoadLibraryA, GetProcAddress and FreeLibrary reach the
// same PE modules the DLL loads (a fake module's record, by the path the
// library loaded it from). They take the place of libzwin32's, which open
// ELF libraries, for the executable linked with this library.
__attribute__((visibility("default"))) HMODULE LoadLibraryA(LPCSTR name) {
    zzpe::EnterThread();
    using Fn = HMODULE(ZZ_PE_WINAPI*)(LPCSTR);
    static const auto shim = reinterpret_cast<Fn>(zzpe::Export(zzpe::Find("KERNEL32.dll"), "LoadLibraryA"));
    return shim(name);
}

__attribute__((visibility("default"))) FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    using Fn = FARPROC(ZZ_PE_WINAPI*)(HMODULE, LPCSTR);
    static const auto shim = reinterpret_cast<Fn>(zzpe::Export(zzpe::Find("KERNEL32.dll"), "GetProcAddress"));
    return shim(module, name);
}

__attribute__((visibility("default"))) BOOL FreeLibrary(HMODULE module) {
    using Fn = BOOL(ZZ_PE_WINAPI*)(HMODULE);
    static const auto shim = reinterpret_cast<Fn>(zzpe::Export(zzpe::Find("KERNEL32.dll"), "FreeLibrary"));
    return shim(module);
}

// A test looks into a loaded module with dlopen(RTLD_NOLOAD) and dlsym (a
// fake module's counters, whether a module is still loaded): for a PE
// module the answers are the PE loader's. Such a handle is the module's
// image base, which no dlopen handle can be; it takes no reference.
__attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    static const auto next = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    if (file != nullptr && (mode & RTLD_NOLOAD) != 0) {
        if (zzpe::Handle module = zzpe::LoadedFile(file)) return module;
    }
    return next(file, mode);
}

__attribute__((visibility("default"))) void* dlsym(void* handle, const char* name) {
    using Dlsym = void* (*)(void*, const char*);
    static const auto next = [] {
        void* found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        return reinterpret_cast<Dlsym>(found != nullptr ? found : dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.0"));
    }();
    if (handle != RTLD_NEXT && handle != RTLD_DEFAULT && zzpe::IsModule(handle)) return zzpe::Export(handle, name);
    return next(handle, name);
}

__attribute__((visibility("default"))) int dlclose(void* handle) {
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return zzpe::IsModule(handle) ? 0 : next(handle);
}

}  // extern "C"
