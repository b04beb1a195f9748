// Which profile names are bare (looked for in the system directory's
// color\) and which are paths: one rule for the library and the modules, on
// Linux and Windows alike. A '\' or a '/' anywhere makes a path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "profile_files.h"
#include "zz_test_support.h"

namespace {

TEST(ProfileNames, SeparatorsMakePathsAndOnlyBareNamesGetTheColorDirectory) {
    zz::SystemDir system;
    const std::string color = system.resolvedColor();
    const struct {
        const char* name;
        bool bare;
    } cases[] = {
        {"x.icc", true},
        {"", true},
        {"x.y.icc", true},
        {"./x.icc", false},
        {"x/", false},
        {"sub\\x.icc", false},
        {"\\\\server\\share\\x.icc", false},
        {"C:/profiles/x.icc", false},
        {"C:\\profiles\\x.icc", false},
        {"/usr/share/color/icc/sRGB.icc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "'");
        EXPECT_EQ(ZzIsBareProfileName(c.name, std::strlen(c.name)), c.bare);
        char path[MAX_PATH];
        DWORD error = 0;
        ASSERT_TRUE(ZzResolveProfileName(c.name, path, &error)) << "error " << error;
        EXPECT_EQ(std::string(path), c.bare ? color + c.name : std::string(c.name));
    }
}

}  // namespace
