// The zizavaz tool's translate commands, run as a user runs them.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "davadur_fixture.h"
#include "zz_test_support.h"

namespace {

// Runs the tool with `arguments`; returns its standard output, *status its
// exit code.
std::string RunTool(const std::string& arguments, int* status) {
    // Standard error is dropped, so only standard output reaches the caller. The shell splits the
    // unquoted arguments at spaces.
    const std::string command = std::string(ZZ_TOOL_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    // pclose waits for the tool and returns a wait status, not an exit code. A failed popen gives
    // -1, which does not count as a normal exit, so *status becomes -1 as it does when a signal
    // ends the shell.
    const int raw = pipe != nullptr ? pclose(pipe) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST(DavadurTool, Lab2CmykPrintsTheModulesResult) {
    int status = 0;
    const std::string out = RunTool("lab2cmyk default_cmyk.icc 62.5 -20 35", &status);
    ASSERT_EQ(status, 0) << out;
    unsigned c = 0, m = 0, y = 0, k = 0;
    // Parsing starts at the 16-bit words, whatever the tool prints before them.
    const char* words = std::strstr(out.c_str(), "(16-bit");
    ASSERT_NE(words, nullptr) << out;
    ASSERT_EQ(std::sscanf(words, "(16-bit %u %u %u %u)", &c, &m, &y, &k), 4) << out;

    zz::RefProfile lab(cmsCreateLab4Profile(nullptr));
    zz::RefProfile press(zz::System32("color/default_cmyk.icc"));
    const COLOR in = zz::IccLab(62.5, -20, 35);
    // A COLOR is four 16-bit words but Lab fills three, so EXTRA_SH(1) makes Little CMS step over
    // the fourth. The 8 is the size of one CMYK result, four words.
    const auto want = zz::Reference(lab.profile, TYPE_Lab_16 | EXTRA_SH(1), press.profile, TYPE_CMYK_16,
                                     INTENT_PERCEPTUAL, &in, 1, 8);
    const uint16_t got[4] = {static_cast<uint16_t>(c), static_cast<uint16_t>(m), static_cast<uint16_t>(y),
                             static_cast<uint16_t>(k)};
    EXPECT_LE(zz::MaxWordDifference(got, want.data(), 4), 1) << out;

    // The comma operator finishes the run before status is read, and the output is discarded. L =
    // 101 lies just above the 0 to 100 range of Lab lightness.
    EXPECT_EQ((RunTool("lab2cmyk default_cmyk.icc 101 0 0", &status), status), 2);
    EXPECT_EQ((RunTool("lab2cmyk no-such.icc 50 0 0", &status), status), 1);
}

TEST(DavadurTool, ConvertWritesACmykPam) {
    zz::TempDir dir;
    const unsigned char rgb[] = {255, 0, 0, 0, 128, 255, 30, 200, 90, 250, 250, 250, 0, 0, 0, 77, 66, 55};
    std::string ppm = "P6\n# made by the test\n3 2\n255\n";
    // The explicit length matters: the pixels contain zero bytes, which would end a C string
    // early.
    ppm.append(reinterpret_cast<const char*>(rgb), sizeof rgb);
    zz::WriteFile(dir / "in.ppm", ppm);
    int status = 0;
    RunTool("convert " + (dir / "in.ppm") + " default_cmyk.icc " + (dir / "out.pam"), &status);
    ASSERT_EQ(status, 0);
    const auto pam = zz::ReadFileBytes(dir / "out.pam");
    const std::string header = "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
    // 3 x 2 pixels of 4 bytes make 24. This must hold before the loop below indexes past the
    // header.
    ASSERT_EQ(pam.size(), header.size() + 24);
    EXPECT_EQ(std::string(pam.begin(), pam.begin() + static_cast<long>(header.size())), header);

    zz::RefProfile srgb(cmsCreate_sRGBProfile());
    zz::RefProfile press(zz::System32("color/default_cmyk.icc"));
    const auto want = zz::Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, INTENT_PERCEPTUAL, rgb, 6, 4);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(pam[header.size() + i], want[i], 1) << "byte " << i;
}

}  // namespace
