// libzizavaz.so loaded as a host loads it: every name of src/exports.txt
// resolves, each to its own function, and the library's internals stay
// hidden. Including export_check.h checks zizavaz.h against the same list.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export_check.h"

namespace {

const char* const kExports[] = {
#define ZZ_EXPORT(name, ordinal, arguments) #name,
#include "zizavaz_exports.inc"
#undef ZZ_EXPORT
};

TEST(Exports, EveryInterfaceNameResolves) {
    const std::string path = std::string(ZZ_LIB_DIR) + "/libzizavaz.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    std::set<void*> addresses;
    for (const char* name : kExports) {
        void* symbol = dlsym(library, name);
        EXPECT_NE(symbol, nullptr) << name;
        addresses.insert(symbol);
    }
    EXPECT_EQ(addresses.size(), std::size(kExports)) << "two names share one function";
    for (const char* hidden : {"DllMain", "SelectedCmmId", "SelectedCmmIdLoad", "ZzAlloc", "ZzFree"}) {
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden << " is exported";
    }
    dlclose(library);
}

}  // namespace
