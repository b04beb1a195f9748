// The files a press exchanges, written by zizavaz and read back by the
// tools a press uses: CMYK JPEGs as Photoshop writes them (read by libjpeg,
// Pillow and ImageMagick), and the profiles embedded in images, shown and
// extracted by the profile command.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::kPhoto;
using zz::RunTool;
using Json = nlohmann::json;

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, got);
    pclose(p);
    return out;
}

// The largest and the mean difference between two buffers of 8-bit samples.
void Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int* most, double* mean) {
    *most = 0;
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        *most = std::max(*most, d);
        sum += d;
    }
    *mean = a.empty() ? 0 : sum / static_cast<double>(a.size());
}

// JPEG's loss on the photo at quality 92, on each ink: no sample far off,
// and on the whole much less than one level.
constexpr int kJpegMost = 16;
constexpr double kJpegMean = 1.0;

class ToolCmykJpeg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
        for (const char* out : {"press.jpg", "press.tif"}) {
            const zz::ToolRun run = RunTool({"convert", kPhoto, dir_ / out, "--to", Bundled("default_cmyk.icc")});
            ASSERT_EQ(run.status, 0) << run.err;
        }
        tiff_ = zz::ReadTiff(dir_ / "press.tif");
        ASSERT_EQ(tiff_.channels, 4u);
    }
    zz::TempDir dir_;
    zz::Pixels tiff_;
};

// APP2 ICC_PROFILE chunks holding the whole profile, the Adobe APP14
// marker with transform 0 (no YCCK), inverted samples: libjpeg reads the
// TIFF's inks back.
TEST_F(ToolCmykJpeg, CarriesTheProfileAndAdobesMarkerAndTheTiffsInks) {
    const std::vector<uint8_t> file = zz::ReadFileBytes(dir_ / "press.jpg");
    const uint8_t adobe[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64};
    const auto at = std::search(file.begin(), file.end(), std::begin(adobe), std::end(adobe));
    ASSERT_NE(at, file.end()) << "an APP14 Adobe marker, version 100";
    EXPECT_EQ(*(at + 15), 0) << "transform 0: the four channels as stored";

    const zz::Pixels jpeg = zz::ReadJpeg(dir_ / "press.jpg", true);
    EXPECT_EQ(jpeg.icc, zz::ReadFileBytes(Bundled("default_cmyk.icc")));
    ASSERT_EQ(jpeg.width, tiff_.width);
    ASSERT_EQ(jpeg.height, tiff_.height);
    int most = 0;
    double mean = 0;
    Differences(jpeg.data, tiff_.data, &most, &mean);
    EXPECT_LE(most, kJpegMost);
    EXPECT_LT(mean, kJpegMean);
}

// Pillow (Debian's python3-pil) and, where it is installed, ImageMagick
// read the same inks: both take the Adobe marker as inverted CMYK.
TEST_F(ToolCmykJpeg, PillowAndImageMagickReadTheSameInks) {
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "j = Image.open(sys.argv[1]); t = Image.open(sys.argv[2])\n"
        "a = j.tobytes(); b = t.tobytes()\n"
        "d = [abs(x - y) for x, y in zip(a, b)]\n"
        "print(j.mode, len(j.info.get('icc_profile', b'')), max(d), sum(d) / len(d))\n";
    zz::WriteFile(dir_ / "inks.py", script);
    std::istringstream pillow(Capture("/usr/bin/python3 '" + (dir_ / "inks.py") + "' '" + (dir_ / "press.jpg") + "' '" +
                                      (dir_ / "press.tif") + "' 2>&1"));
    std::string mode;
    size_t icc = 0;
    int most = 0;
    double mean = 0;
    ASSERT_TRUE(pillow >> mode >> icc >> most >> mean) << "Pillow (python3-pil) cannot read it: " << pillow.str();
    EXPECT_EQ(mode, "CMYK");
    EXPECT_EQ(icc, zz::ReadFileBytes(Bundled("default_cmyk.icc")).size());
    EXPECT_LE(most, kJpegMost);
    EXPECT_LT(mean, kJpegMean);

    if (Capture("convert -version 2>/dev/null").find("ImageMagick") == std::string::npos) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    const std::string raw = Capture("convert '" + (dir_ / "press.jpg") + "' -depth 8 cmyk:- 2>/dev/null");
    ASSERT_EQ(raw.size(), tiff_.data.size());
    Differences(std::vector<uint8_t>(raw.begin(), raw.end()), tiff_.data, &most, &mean);
    EXPECT_LE(most, kJpegMost);
    EXPECT_LT(mean, kJpegMean);
}

// An image's embedded profile is shown as the profile file is, in text and
// JSON, from each format that carries one; --extract writes its bytes.
TEST(ToolEmbeddedProfile, ShowsAndExtractsTheProfileOfEachFormat) {
    ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
    zz::TempDir dir;
    const std::string profile = Bundled("default_cmyk.icc");
    struct Case {
        const char* image;
        std::string to;
    };
    const Case cases[] = {{"cmyk.jpg", profile}, {"cmyk.tif", profile}, {"rgb.png", zz::kAdobeRgb}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = dir / c.image;
        ASSERT_EQ(RunTool({"convert", kPhoto, image, "--to", c.to}).status, 0);
        const zz::ToolRun json = RunTool({"profile", image, "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        Json shown = Json::parse(json.out)["profiles"][0];
        EXPECT_EQ(shown["path"], image);
        EXPECT_EQ(shown["embedded"], true);
        const Json reference = Json::parse(RunTool({"profile", c.to, "--json"}).out)["profiles"][0];
        EXPECT_EQ(shown["header"], reference["header"]);
        EXPECT_EQ(shown["tags"], reference["tags"]);
        const zz::ToolRun text = RunTool({"profile", image, "--extract", dir / "out.icc"});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_TRUE(zz::Matches(text.out, "^Profile: +" + image + " \\(embedded\\)\n")) << text.out;
        EXPECT_EQ(zz::ReadFileBytes(dir / "out.icc"), zz::ReadFileBytes(c.to));
    }
}

TEST(ToolEmbeddedProfile, RefusesImagesWithoutOneAndLeavesNoFile) {
    zz::TempDir dir;
    zz::Pixels plain;
    plain.width = plain.height = 2;
    plain.channels = 3;
    plain.data.assign(12, 90);
    zz::WritePng(dir / "plain.png", plain);
    zz::WriteFile(dir / "notes.txt", "not a profile\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{dir / "plain.png", "--extract", dir / "out.icc"}, 1, "plain.png': the image has no embedded profile"},
        {{dir / "notes.txt", "--extract", dir / "out.icc"}, 1, "notes.txt': not a valid ICC profile"},
        {{Bundled("sRGB.icc"), "--extract", dir / "out.icc"}, 1, "it is a profile, not an image"},
        {{dir / "plain.png", dir / "notes.txt", "--extract", dir / "out.icc"}, 2, "--extract takes one IMAGE"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"profile"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_TRUE(zz::Matches(run.err, c.err)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(zz::DirectoryNames(dir.path()), (std::vector<std::string>{"notes.txt", "plain.png"}));
}

}  // namespace
