// The files the tool writes: made under a temporary name and renamed into
// place, with the mode any new file gets under the caller's umask, and a
// rename that fails is the run's failure, with the temporary removed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Matches;
using zz::RunTool;

// The commands that write a file, OUT in `dir`.
std::vector<std::vector<std::string>> Writers(const zz::TempDir& dir, const std::string& out) {
    return {
        {"convert", dir / "in.png", dir / (out + ".tif"), "--to", "sRGB.icc", "--quiet"},
        {"gamut", "sRGB.icc", "-o", dir / (out + ".svg"), "--resolution", "4", "--quiet"},
    };
}

// A directory where OUT goes cannot be replaced by a file: exit 1 naming
// OUT, and nothing left beside it.
TEST(ToolOutputFiles, AFailedRenameFailsTheRunAndRemovesTheTemporary) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", zz::ColorFixture(16, 8));
    for (const char* name : {"taken.tif", "taken.svg"}) {
        ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
        zz::WriteFile(dir / name + "/inside", std::string("kept"));
    }
    for (const std::vector<std::string>& args : Writers(dir, "taken")) {
        SCOPED_TRACE(args[0]);
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Matches(run.err, "^zizavaz: cannot write '[^']*taken\\.(tif|svg)': is a directory\n$")) << run.err;
        EXPECT_EQ(zz::DirectoryNames(dir.path()), (std::vector<std::string>{"in.png", "taken.svg", "taken.tif"}));
    }
}

// 0666 less the umask, as for any file a program creates; not the 0600
// of the temporary the output starts as.
TEST(ToolOutputFiles, OutputsTakeTheModeTheUmaskGives) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", zz::ColorFixture(16, 8));
    const mode_t before = umask(022);
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}, mode_t{077}}) {
        umask(mask);
        const std::string out = "out" + std::to_string(mask);
        for (const std::vector<std::string>& args : Writers(dir, out)) {
            SCOPED_TRACE(args[0] + " under umask 0" + std::to_string(mask / 8) + std::to_string(mask % 8));
            const zz::ToolRun run = RunTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            struct stat st {};
            ASSERT_EQ(stat((args[0] == "gamut" ? args[3] : args[2]).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        }
    }
    umask(before);
}

}  // namespace
