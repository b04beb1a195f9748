// Compiled where zizavaz.h is used as a host uses it: fails to compile
// unless the header declares every name of src/exports.txt, with the
// argument count the list gives it (which fixes the Name@N decoration and
// the bytes each return pops on 32-bit Windows).
#ifndef ZIZAVAZ_EXPORT_CHECK_H
#define ZIZAVAZ_EXPORT_CHECK_H

#include "zizavaz.h"

namespace zz_export_check {

template <class R, class... Args>
constexpr int ArgumentCount(R(WINAPI*)(Args...)) {
    return static_cast<int>(sizeof...(Args));
}

#define ZZ_EXPORT(name, ordinal, arguments) \
    static_assert(ArgumentCount(&::name) == (arguments), #name " does not take " #arguments " arguments");
#include "zizavaz_exports.inc"
#undef ZZ_EXPORT

}  // namespace zz_export_check

#endif
