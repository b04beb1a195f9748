// Links against ZIZAVAZ.dll's import library and refers to each export of
// src/exports.txt, as a host built with zizavaz.h does (export_check.h
// proves the declarations match the list). Run, it prints how many exports
// resolved to a non-null address.
#include <cstdio>
#include <iterator>

#include "export_check.h"

int main() {
    const void* const exports[] = {
#define ZZ_EXPORT(name, ordinal, arguments) reinterpret_cast<const void*>(&name),
#include "zizavaz_exports.inc"
#undef ZZ_EXPORT
    };
    int resolved = 0;
    for (const void* address : exports) resolved += address != nullptr;
    std::printf("%d\n", resolved);
    return resolved == static_cast<int>(std::size(exports)) ? 0 : 1;
}
