// The entry points of a color management module, bound by name, for the
// hosts built from this tree that call a module directly rather than
// through the library: the tool's counting module (forwarding to davadur)
// and the module tests. The library binds its own into each transform
// record, where a missing CMLab2CMYK falls back to CMTranslateColors.
#ifndef ZIZAVAZ_HOSTS_CMM_ENTRY_POINTS_H
#define ZIZAVAZ_HOSTS_CMM_ENTRY_POINTS_H

#include <cstring>

#include "zizavaz_cmm.h"

// Each member is NULL where the module lacks that entry point.
struct CmmEntryPoints {
    PFN_CMCreateTransformA create = nullptr;
    PFN_CMCreateTransformFlagsA createFlags = nullptr;
    PFN_CMDeleteTransform remove = nullptr;
    PFN_CMTranslateColors colors = nullptr;
    PFN_CMTranslateRGBs rgbs = nullptr;
    PFN_CMLab2CMYK lab2cmyk = nullptr;
    PFN_CMCheckColors check = nullptr;
};

// `lookup(name)` answers the address of the named export as a void*
// (dlsym, GetProcAddress), or NULL.
template <typename Lookup>
CmmEntryPoints BindCmmEntryPoints(Lookup lookup) {
    // An object address becomes a function pointer of the entry's own
    // signature through memcpy: the two have one size on every target.
    const auto bind = [&lookup]<typename Fn>(Fn* entry, const char* name) {
        void* symbol = lookup(name);
        std::memcpy(entry, &symbol, sizeof *entry);
    };
    CmmEntryPoints e;
    bind(&e.create, "CMCreateTransformA");
    bind(&e.createFlags, "CMCreateTransformFlagsA");
    bind(&e.remove, "CMDeleteTransform");
    bind(&e.colors, "CMTranslateColors");
    bind(&e.rgbs, "CMTranslateRGBs");
    bind(&e.lab2cmyk, "CMLab2CMYK");
    bind(&e.check, "CMCheckColors");
    return e;
}

#endif
