// The entry points of a color management module, bound by name: one binding
// for the library, which keeps them in each transform record, and for the
// hosts built from this tree that call a module directly (the counting
// module, forwarding to davadur, and the module tests).
#ifndef ZIZAVAZ_TRANSFORM_CMM_ENTRY_POINTS_H
#define ZIZAVAZ_TRANSFORM_CMM_ENTRY_POINTS_H

#include <cstring>

#include "zizavaz_cmm.h"

// Each member is NULL where the module lacks that entry point. The first
// three are needed only to create a transform.
struct CmmEntryPoints {
    PFN_CMCreateTransformA create;
    PFN_CMCreateTransformFlagsA createFlags;
    PFN_CMCreateMultiProfileTransform createMulti;
    PFN_CMDeleteTransform remove;
    PFN_CMTranslateColors colors;
    PFN_CMTranslateRGBs rgbs;
    PFN_CMLab2CMYK lab2cmyk;
    PFN_CMCheckColors check;
};

// `lookup(name)` answers the address of the named export (GetProcAddress's
// FARPROC, dlsym's void*), or NULL; every entry is looked up, none tested.
template <typename Lookup>
CmmEntryPoints BindCmmEntryPoints(Lookup lookup) {
    // An export's address becomes a function pointer of the entry's own
    // signature through memcpy: the two have one size on every target.
    const auto bind = [&lookup]<typename Fn>(Fn* entry, const char* name) {
        const auto symbol = lookup(name);
        static_assert(sizeof symbol == sizeof *entry, "an export's address is held as the entry's pointer");
        std::memcpy(entry, &symbol, sizeof *entry);
    };
    CmmEntryPoints e{};
    bind(&e.create, "CMCreateTransformA");
    bind(&e.createFlags, "CMCreateTransformFlagsA");
    bind(&e.createMulti, "CMCreateMultiProfileTransform");
    bind(&e.remove, "CMDeleteTransform");
    bind(&e.colors, "CMTranslateColors");
    bind(&e.rgbs, "CMTranslateRGBs");
    bind(&e.lab2cmyk, "CMLab2CMYK");
    bind(&e.check, "CMCheckColors");
    return e;
}

#endif
