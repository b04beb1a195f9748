// An executable with functions of its own named like the Win32 ones the
// platform layer implements. The library must keep calling its own (their
// symbols are zw-prefixed), and the executable's must stay its own: these
// ones fail everything, so a library bound to them reads nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The public header only: the platform header would declare the Win32
// functions this file defines differently.
#include "hosts/srgb_color_space.h"
#include "zizavaz.h"

namespace {

std::atomic<int> interposedCalls{0};

HPROFILE OpenByName(const char* name) {
    PROFILE profile{PROFILE_FILENAME, const_cast<char*>(name), static_cast<DWORD>(std::strlen(name) + 1)};
    return OpenColorProfileA(&profile, PROFILE_READ, 1 /* FILE_SHARE_READ */, 3 /* OPEN_EXISTING */);
}

}  // namespace

extern "C" {
// Deliberately not the Win32 signatures: an application's own functions
// owe the library nothing.
__attribute__((visibility("default"))) int ReadFile(void) { return ++interposedCalls, 0; }
__attribute__((visibility("default"))) void* CreateFileA(void) { return ++interposedCalls, nullptr; }
__attribute__((visibility("default"))) void* HeapAlloc(void) { return ++interposedCalls, nullptr; }
}

TEST(Interposition, LibraryAndModuleReadProfilesWithTheirOwnPlatformCalls) {
    const std::string srgb = std::string(ZZ_SYSTEM32_DIR) + "/color/sRGB.icc";
    std::ifstream file(srgb, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 128u);

    HPROFILE profile = OpenByName("sRGB.icc");
    ASSERT_NE(profile, nullptr);
    PROFILEHEADER header;
    ASSERT_TRUE(GetColorProfileHeader(profile, &header));
    EXPECT_EQ(std::memcmp(&header, bytes.data(), sizeof header), 0);

    // The default module opens the profile file again, on the same layer.
    HPROFILE cmyk = OpenByName("default_cmyk.icc");
    ASSERT_NE(cmyk, nullptr);
    LOGCOLORSPACEA space = SrgbColorSpace();
    HTRANSFORM transform = CreateColorTransformA(&space, cmyk, nullptr, 0);
    ASSERT_NE(transform, nullptr);
    COLOR in{}, out{};
    in.rgb = {0xFFFF, 0, 0};
    ASSERT_TRUE(TranslateColors(transform, &in, 1, COLOR_RGB, &out, COLOR_CMYK));
    EXPECT_GT(out.cmyk.magenta, 0x8000);  // red: much magenta and yellow, little cyan
    EXPECT_GT(out.cmyk.yellow, 0x8000);
    EXPECT_LT(out.cmyk.cyan, 0x4000);
    EXPECT_TRUE(DeleteColorTransform(transform));
    EXPECT_TRUE(CloseColorProfile(cmyk));
    EXPECT_TRUE(CloseColorProfile(profile));

    EXPECT_EQ(interposedCalls.load(), 0);
}
