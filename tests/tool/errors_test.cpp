// The tool's failures: exit code, its one message, nothing on standard
// output, and no output file left behind, a signal included.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::ColorFixture;
using zz::Matches;
using zz::Pixels;
using zz::RunTool;

// Every way a run can go wrong: its exit code, its one message, nothing on
// standard output, and the existing OUT untouched with nothing beside it.
TEST(ToolErrors, BadInputFailsCleanly) {
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    const std::string keep = outDir + "/keep.tif";
    zz::WriteFile(keep, std::string("the user's file"));
    zz::WritePng(dir / "good.png", ColorFixture(64, 64));
    zz::WriteFile(dir / "text.txt", std::string("not an image, not a profile\n"));
    zz::WritePng(dir / "gray.png", Pixels{4, 4, 1, 8, std::vector<uint8_t>(16, 128), {}, 0});
    std::string pam = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
    pam += std::string(8, '\x40');
    zz::WriteFile(dir / "cmyk.pam", pam);
    zz::WriteFile(dir / "nodepth.pam",
                  std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH \nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"));
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "good.tif", "--to", "sRGB.icc"}).status, 0);
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "good.jpg", "--to", "sRGB.icc"}).status, 0);
    for (const char* ext : {"png", "tif", "jpg"}) {
        const std::vector<uint8_t> whole = zz::ReadFileBytes(dir / (std::string("good.") + ext));
        zz::WriteFile(dir / (std::string("cut.") + ext),
                      std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    }
    // A device link's header: RGB to CMYK, no tags.
    std::vector<uint8_t> link(132, 0);
    const uint8_t head[] = {0,   0,   0,   132, 0,   0,   0,   0,   4,   0x20, 0,   0,
                            'l', 'i', 'n', 'k', 'R', 'G', 'B', ' ', 'C', 'M',  'Y', 'K'};
    std::memcpy(link.data(), head, sizeof head);
    std::memcpy(link.data() + 36, "acsp", 4);
    zz::WriteFile(dir / "link.icc", link);
    const std::string cmyk = "default_cmyk.icc";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Row rows[] = {
        {"missing file",
         {"convert", dir / "none.png", keep, "--to", cmyk},
         1,
         "^zizavaz: cannot read '[^']*none\\.png': no such file or directory\n$"},
        {"not an image",
         {"convert", dir / "text.txt", keep, "--to", cmyk},
         1,
         "not a PNG, TIFF, JPEG, PPM or PAM image"},
        {"truncated PNG", {"convert", dir / "cut.png", keep, "--to", cmyk}, 1, "cut\\.png': PNG: "},
        {"truncated TIFF", {"convert", dir / "cut.tif", keep, "--to", cmyk}, 1, "cut\\.tif': TIFF: "},
        {"truncated JPEG", {"convert", dir / "cut.jpg", keep, "--to", cmyk}, 1, "cut\\.jpg': JPEG: "},
        {"not a profile",
         {"convert", dir / "good.png", keep, "--to", dir / "text.txt"},
         1,
         "^zizavaz: cannot open profile '[^']*text\\.txt': "},
        {"missing profile",
         {"convert", dir / "good.png", keep, "--to", "none.icc"},
         1,
         "^zizavaz: cannot open profile 'none\\.icc': the file does not exist \\(error 2\\)\n$"},
        {"directory as a profile",
         {"convert", dir / "good.png", keep, "--to", outDir},
         1,
         "^zizavaz: cannot open profile '[^']*out': is a directory\n$"},
        {"directory as a source profile",
         {"translate", "--from", dir.path(), "--to", cmyk, "1", "2", "3"},
         1,
         "^zizavaz: cannot open profile '[^']*': is a directory\n$"},
        {"device link",
         {"convert", dir / "good.png", keep, "--to", dir / "link.icc"},
         1,
         "^zizavaz: cannot open profile '[^']*link\\.icc': a device link profile, which is no source or destination "
         "of its own \\(convert and translate apply one with --link\\)"},
        {"profile of a non-profile",
         {"profile", dir / "text.txt"},
         1,
         "^zizavaz: cannot open profile '[^']*text\\.txt'"},
        {"PAM field without a value",
         {"convert", dir / "nodepth.pam", keep, "--to", cmyk},
         1,
         "^zizavaz: cannot read '[^']*nodepth\\.pam': bad PAM header field 'DEPTH '\n$"},
        {"CMYK without a profile",
         {"convert", dir / "cmyk.pam", keep, "--to", "sRGB.icc"},
         1,
         "a CMYK image without an embedded profile needs --from PROFILE"},
        {"gray without a profile",
         {"convert", dir / "gray.png", keep, "--to", cmyk},
         1,
         "a gray image without an embedded profile needs --from PROFILE"},
        {"source profile of another space",
         {"convert", dir / "good.png", keep, "--to", cmyk, "--from", cmyk},
         1,
         "the image is RGB, 'default_cmyk\\.icc' is CMYK"},
        {"CMYK into PNG",
         {"convert", dir / "good.png", outDir + "/x.png", "--to", cmyk},
         1,
         "PNG holds gray or RGB, not the CMYK of 'default_cmyk\\.icc'; CMYK goes to \\.tif, \\.tiff or \\.pam"},
        {"unwritable OUT directory",
         {"convert", dir / "good.png", outDir + "/no/x.tif", "--to", cmyk},
         1,
         "^zizavaz: cannot write '[^']*no/x\\.tif': no such file or directory\n$"},
        {"bad number",
         {"translate", "--from", "srgb", "--to", "srgb", "1", "x", "3"},
         2,
         "^zizavaz: translate: 'x' is not a number\nUsage: zizavaz translate "},
        {"number out of range", {"lab2cmyk", "--to", cmyk, "50", "0", "200"}, 2, "Usage: zizavaz lab2cmyk "},
        {"bad line on standard input",
         {"translate", "--from", "lab", "--to", cmyk},
         1,
         "^zizavaz: standard input, line 1: 'five' is not a number\n$"},
        {"CGATS without the source's fields",
         {"translate", "--from", "srgb", "--to", cmyk},
         1,
         "^zizavaz: standard input: the CGATS table has no RGB_R field for the RGB of 'srgb'\n$"},
        {"CGATS row short of its fields",
         {"translate", "--from", "lab", "--to", cmyk},
         1,
         "^zizavaz: standard input, line 7: a row of 2 values for 3 fields\n$"},
        {"CGATS value out of range",
         {"translate", "--from", "lab", "--to", cmyk, "--precision", "1"},
         1,
         "^zizavaz: standard input, set 1: Lab values lie in "},
        {"bad depth", {"convert", dir / "good.png", keep, "--to", cmyk, "--depth", "12"}, 2, "Usage: zizavaz convert "},
        {"proof intent without a proof",
         {"convert", dir / "good.png", keep, "--to", cmyk, "--proof-intent", "absolute"},
         2,
         "--proof-intent requires --proof\nUsage: zizavaz convert "},
        {"unknown proof intent",
         {"translate", "--from", "srgb", "--to", "srgb", "--proof", cmyk, "--proof-intent", "perceptual", "1", "2",
          "3"},
         2,
         "Usage: zizavaz translate "},
        {"unknown option",
         {"convert", dir / "good.png", keep, "--to", cmyk, "--frob"},
         2,
         "--frob.*\nUsage: zizavaz convert "},
        {"missing argument", {"convert", dir / "good.png", "--to", cmyk}, 2, "OUT.*\nUsage: zizavaz convert "},
        {"unknown command", {"frobnicate"}, 2, "^zizavaz: unknown command 'frobnicate'\nUsage: "},
        {"unknown extension",
         {"convert", dir / "good.png", outDir + "/x.bmp", "--to", cmyk},
         2,
         "Usage: zizavaz convert "},
    };
    // Standard input per row: a bad line, or the CGATS table a row names.
    const auto input = [](const std::string& what) -> std::string {
        const std::string head = "CGATS.17\nBEGIN_DATA_FORMAT\nLAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
        if (what == "CGATS without the source's fields") return head + "50 0 0\nEND_DATA\n";
        if (what == "CGATS row short of its fields") return head + "50 0 0\n50 0\nEND_DATA\n";
        if (what == "CGATS value out of range") return head + "150 0 0\nEND_DATA\n";
        return "five 5 5\n";
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const zz::ToolRun run = RunTool(row.args, input(row.what));
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_TRUE(Matches(run.err, row.message)) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{"keep.tif"});
        EXPECT_EQ(zz::ReadFileBytes(keep).size(), std::string("the user's file").size());
    }
    // The profile command still shows a device link.
    const zz::ToolRun shown = RunTool({"profile", dir / "link.icc"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Matches(shown.out, "link")) << shown.out;
}

// Interrupted while waiting for its input (a FIFO nobody writes), the tool
// dies of the signal with its temporary outputs gone and OUT untouched.
TEST(ToolErrors, SignalLeavesNoPartialOutput) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        zz::TempDir dir;
        const std::string outDir = dir / "out";
        mkdir(outDir.c_str(), 0755);
        zz::WriteFile(outDir + "/keep.tif", std::string("the user's file"));
        ASSERT_EQ(mkfifo((dir / "in.ppm").c_str(), 0600), 0);
        const int pid = zz::StartTool({"convert", dir / "in.ppm", outDir + "/keep.tif", "--to", "default_cmyk.icc",
                                       "--check", outDir + "/m.png"});
        for (int i = 0; i < 500 && zz::DirectoryNames(outDir).size() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(zz::DirectoryNames(outDir).size(), 3u) << "both temporary files exist before the input is read";
        kill(pid, sig);
        const zz::ToolRun run = zz::WaitTool(pid);
        EXPECT_EQ(run.signal, sig);
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{"keep.tif"});
        EXPECT_EQ(zz::ReadFileBytes(outDir + "/keep.tif").size(), std::string("the user's file").size());
    }
}

}  // namespace
