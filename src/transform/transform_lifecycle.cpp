// Transform lifecycle: CreateColorTransformA/W and DeleteColorTransform.
#include "cmm_selection.h"
#include "frame/frame.h"
#include "frame/library_heap.h"
#include "lab2cmyk_cache.h"
#include "profile/profile_record.h"
#include "transform_record.h"
#include "zizavaz.h"

namespace {

// Releases the module and reports `error` to the caller: FreeLibrary may set
// a last error of its own, and the caller must see the reason creation
// failed, so `error` is set again after it.
HTRANSFORM FailAndRelease(DWORD error, TransformRecord* record, HMODULE module) {
    SetLastError(error);
    ZzFree(record);
    FreeLibrary(module);
    SetLastError(error);
    return nullptr;
}

}  // namespace

extern "C" HTRANSFORM WINAPI CreateColorTransformA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                   HPROFILE hTargetProfile, DWORD dwFlags) {
    // A profile handle given that is not open stops the call before any
    // module is loaded; a null destination is the module's case below.
    if ((hDestProfile != nullptr && !ProfileIsLive(hDestProfile)) ||
        (hTargetProfile != nullptr && !ProfileIsLive(hTargetProfile))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // With an empty selection the registry is not read at all; a selection
    // the registry no longer knows falls back to the default module.
    char cmmId[5];
    SelectedCmmIdLoad(cmmId);
    char registeredName[MAX_PATH];
    const char* moduleName = DefaultCmmModule;
    if (cmmId[0] != '\0' && FindCmmModule(cmmId, registeredName, sizeof registeredName)) {
        moduleName = registeredName;
    }

    // Loading the module runs its start-up code, and missing optional entries
    // fail their lookups: neither is the caller's error on success. (A
    // Windows module's C runtime start-up asks GetModuleHandleA for a DLL
    // that is not there, which sets ERROR_MOD_NOT_FOUND.)
    const DWORD callerError = GetLastError();
    char modulePath[MAX_PATH];
    HMODULE module = CmmModulePath(moduleName, modulePath) ? LoadLibraryA(modulePath) : nullptr;
    if (module == nullptr) {
        SetLastError(ERROR_DLL_NOT_FOUND);
        return nullptr;
    }

    auto* record = static_cast<TransformRecord*>(ZzAllocZeroed(sizeof(TransformRecord)));
    if (record == nullptr) return FailAndRelease(static_cast<DWORD>(E_OUTOFMEMORY), nullptr, module);
    record->cmmModule = module;

    // All seven lookups come before any test.
    record->cmm = BindCmmEntryPoints([module](const char* name) { return GetProcAddress(module, name); });
    if (record->cmm.lab2cmyk == nullptr) record->cmm.lab2cmyk = record->cmm.colors;
    SetLastError(callerError);

    const CmmEntryPoints& cmm = record->cmm;
    if (cmm.create == nullptr || cmm.remove == nullptr || cmm.colors == nullptr || cmm.rgbs == nullptr) {
        return FailAndRelease(ERROR_INVALID_DLL, record, module);
    }
    if (hDestProfile == nullptr) return FailAndRelease(ERROR_INVALID_PARAMETER, record, module);

    // A module that takes flags gets the caller's as they are; one that
    // does not is called as the interface has it.
    record->cmmTransform = cmm.createFlags != nullptr
                               ? cmm.createFlags(pLogColorSpace, hDestProfile, hTargetProfile, dwFlags)
                               : cmm.create(pLogColorSpace, hDestProfile, hTargetProfile);
    if (record->cmmTransform == nullptr) {
        // A transform without the module's own transform is never handed
        // out. The module's reason stays the caller's last error.
        const DWORD moduleError = GetLastError();
        return FailAndRelease(moduleError, record, module);
    }
    LiveWordSet(&record->live, kTransformLiveWord);
    return record;
}

extern "C" HTRANSFORM WINAPI CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace, HPROFILE hDestProfile,
                                                   HPROFILE hTargetProfile, DWORD dwFlags) {
    // The record is passed on as it stands; the module receives its address.
    return CreateColorTransformA(reinterpret_cast<LPLOGCOLORSPACEA>(pLogColorSpace), hDestProfile, hTargetProfile,
                                 dwFlags);
}

extern "C" BOOL WINAPI DeleteColorTransform(HTRANSFORM hTransform) {
    TransformRecord* record = LiveTransform(hTransform);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Cleared first: from here on the handle is refused, a second delete
    // of it included.
    LiveWordClear(&record->live);
    const BOOL result = record->cmm.remove(record->cmmTransform);

    // Everything is released whatever the module answered; the module's last
    // error, if it set one, is what the caller sees.
    const DWORD error = GetLastError();
    Lab2CmykCacheFree(record->lab2CmykCache);
    FreeLibrary(record->cmmModule);
    ZzFree(record);
    SetLastError(error);
    return result;
}
