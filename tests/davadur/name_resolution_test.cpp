// A profile name means the same file to the library and to the module: the
// library resolves the name given to OpenColorProfileA, the module the one a
// LOGCOLORSPACEA carries in lcsFilename, and the two must agree on which
// names are bare, where a bare name lives and which names are too long.
#include <filesystem>
#include <string>

#include "davadur_fixture.h"
#include "zz_test_support.h"

namespace {

TEST(NameResolution, ModuleResolvesNamesAsTheLibraryDoes) {
    zz::SystemDir system;
    const std::vector<uint8_t> srgb = zz::ReadFileBytes(zz::System32("color/sRGB.icc"));
    std::filesystem::create_directory(system.color() + "/sub");
    zz::WriteFile(system.color() + "/srgb.icc", srgb);
    zz::WriteFile(system.color() + "/sub/srgb.icc", srgb);
    auto dest = zz::ProfileHandle::StandIn(zz::WinPath(zz::System32("color/sRGB.icc")));

    const std::string fullPath = zz::WinPath(system.color() + "/srgb.icc");
    const struct {
        const char* what;
        std::string name;
        bool opens;
    } cases[] = {
        {"bare name in color/", "srgb.icc", true},
        {"bare name missing", "missing.icc", false},
        {"a forward slash makes a path (relative, not under color/)", "sub/srgb.icc", false},
        {"forward-slash absolute path", system.color() + "/srgb.icc", true},
        {"a backslash makes a path", fullPath, true},
        {"bare name too long once resolved", std::string(250, 'n'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HPROFILE library = zz::OpenProfile(c.name);
        const DWORD libraryError = GetLastError();
        zz::Xform module(zz::FileSpace(c.name), dest.get());
        const DWORD moduleError = GetLastError();
        EXPECT_EQ(library != nullptr, c.opens);
        EXPECT_EQ(static_cast<bool>(module), c.opens);
        if (!c.opens) {
            EXPECT_EQ(moduleError, libraryError);
        }
        CloseColorProfile(library);
    }
}

}  // namespace
