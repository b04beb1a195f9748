// Transform lifecycle: CreateColorTransformA/W, CreateMultiProfileTransform
// and DeleteColorTransform.
#include "cmm_selection.h"
#include "frame/frame.h"
#include "frame/library_heap.h"
#include "lab2cmyk_cache.h"
#include "profile/profile_record.h"
#include "profile_chain.h"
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

// The module a creation loads: the one registered for `preferredId` (a
// NUL-terminated identifier; empty for none) when the registry knows it,
// else the selected one when the registry knows that, else the default
// module. With neither identifier the registry is not read at all.
const char* ChooseModule(const char* preferredId, char (&registeredName)[MAX_PATH]) {
    if (preferredId[0] != '\0' && FindCmmModule(preferredId, registeredName, sizeof registeredName)) {
        return registeredName;
    }
    char cmmId[5];
    SelectedCmmIdLoad(cmmId);
    if (cmmId[0] != '\0' && FindCmmModule(cmmId, registeredName, sizeof registeredName)) return registeredName;
    return DefaultCmmModule;
}

// What both creation calls do before they ask the module for its
// transform: loads the module chosen for `preferredId`, makes the record
// and binds the entry points. NULL, with the last error set and nothing
// kept, when the module cannot be loaded (ERROR_DLL_NOT_FOUND), the record
// cannot be made (E_OUTOFMEMORY) or a required entry is missing
// (ERROR_INVALID_DLL). On success the caller's last error is as it was.
TransformRecord* LoadModule(const char* preferredId) {
    char registeredName[MAX_PATH];
    const char* moduleName = ChooseModule(preferredId, registeredName);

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
    if (record == nullptr) {
        FailAndRelease(static_cast<DWORD>(E_OUTOFMEMORY), nullptr, module);
        return nullptr;
    }
    record->cmmModule = module;

    // All the lookups come before any test.
    record->cmm = BindCmmEntryPoints([module](const char* name) { return GetProcAddress(module, name); });
    if (record->cmm.lab2cmyk == nullptr) record->cmm.lab2cmyk = record->cmm.colors;
    SetLastError(callerError);

    const CmmEntryPoints& cmm = record->cmm;
    if (cmm.create == nullptr || cmm.remove == nullptr || cmm.colors == nullptr || cmm.rgbs == nullptr) {
        FailAndRelease(ERROR_INVALID_DLL, record, module);
        return nullptr;
    }
    return record;
}

// Hands out `record` once the module's transform is in it. A transform
// without the module's own transform is never handed out: the module's
// reason stays the caller's last error.
HTRANSFORM Publish(TransformRecord* record) {
    if (record->cmmTransform == nullptr) {
        const DWORD moduleError = GetLastError();
        return FailAndRelease(moduleError, record, record->cmmModule);
    }
    LiveWordSet(&record->live, kTransformLiveWord);
    return record;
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
    // A selection the registry no longer knows falls back to the default
    // module.
    TransformRecord* record = LoadModule("");
    if (record == nullptr) return nullptr;
    if (hDestProfile == nullptr) return FailAndRelease(ERROR_INVALID_PARAMETER, record, record->cmmModule);

    // A module that takes flags gets the caller's as they are; one that
    // does not is called as the interface has it.
    const CmmEntryPoints& cmm = record->cmm;
    record->cmmTransform = cmm.createFlags != nullptr
                               ? cmm.createFlags(pLogColorSpace, hDestProfile, hTargetProfile, dwFlags)
                               : cmm.create(pLogColorSpace, hDestProfile, hTargetProfile);
    return Publish(record);
}

extern "C" HTRANSFORM WINAPI CreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles, PDWORD padwIntent,
                                                         DWORD nIntents, DWORD dwFlags, DWORD indexPreferredCMM) {
    // Every argument is checked, and the profiles' headers read, before any
    // module is loaded.
    char preferredId[5];
    DWORD error = ERROR_SUCCESS;
    if (!CheckProfileChain(pahProfiles, nProfiles, padwIntent, nIntents, indexPreferredCMM, preferredId, &error)) {
        SetLastError(error);
        return nullptr;
    }
    TransformRecord* record = LoadModule(preferredId);
    if (record == nullptr) return nullptr;
    if (record->cmm.createMulti == nullptr) return FailAndRelease(ERROR_NOT_SUPPORTED, record, record->cmmModule);
    record->cmmTransform = record->cmm.createMulti(pahProfiles, nProfiles, padwIntent, nIntents, dwFlags);
    return Publish(record);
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
