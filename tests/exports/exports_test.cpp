// libzizavaz.so loaded as a host loads it: every interface name resolves,
// each to its own function, and the library's internals stay hidden.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const char* const kExports[] = {
    "CheckColors",
    "CloseColorProfile",
    "CreateColorTransformA",
    "CreateColorTransformW",
    "CreateDeviceLinkProfile",
    "DeleteColorTransform",
    "GetColorProfileElement",
    "GetColorProfileElementTag",
    "GetColorProfileFromHandle",
    "GetColorProfileHeader",
    "GetCountColorProfileElements",
    "GetPS2ColorRenderingDictionary",
    "GetPS2ColorRenderingIntent",
    "GetPS2ColorSpaceArray",
    "IsColorProfileTagPresent",
    "IsColorProfileValid",
    "OpenColorProfileA",
    "OpenColorProfileW",
    "SelectCMM",
    "SetColorProfileElement",
    "SetColorProfileElementReference",
    "SetColorProfileElementSize",
    "SetColorProfileHeader",
    "TranslateBitmapBits",
    "TranslateColors",
    "TranslateLab2Cmyk",
};

TEST(ExportsTest, EveryInterfaceNameResolves) {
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
