// The files a press exchanges, written by zizavaz and read back by the
// tools a press uses: CIELAB TIFFs against lcms2's tificc, CMYK JPEGs as
// Photoshop writes them (read by libjpeg, Pillow and ImageMagick), and the
// profiles embedded in images, shown and extracted by the profile command.
#include <tiffio.h>
#include <unistd.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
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

// A 64 x 64 RGB TIFF of random colors, without a profile (sRGB to both
// tools).
void WriteRandomRgb(const std::string& path) {
    zz::Pixels p;
    p.width = p.height = 64;
    p.channels = 3;
    uint32_t state = 12345;
    for (size_t i = 0; i < 64 * 64 * 3; ++i) {
        state = state * 1664525 + 1013904223;
        p.data.push_back(static_cast<uint8_t>(state >> 24));
    }
    zz::WriteRgbTiff(path, p);
}

// A one-strip uncompressed CIELAB TIFF of `photometric` and `bits` holding
// `samples` as given.
void WriteLabTiff(const std::string& path, const zz::Pixels& image, uint16_t photometric, unsigned bits,
                  const std::vector<uint16_t>& samples) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{3});
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
    std::vector<uint8_t> bytes;
    for (uint16_t v : samples) {
        if (bits == 8) {
            bytes.push_back(static_cast<uint8_t>(v));
        } else {
            bytes.resize(bytes.size() + 2);
            std::memcpy(&bytes[bytes.size() - 2], &v, 2);
        }
    }
    TIFFWriteEncodedStrip(tif, 0, bytes.data(), static_cast<tmsize_t>(bytes.size()));
    TIFFClose(tif);
}

// The 16-bit samples of an image read by the fixture.
std::vector<uint16_t> Words(const zz::Pixels& p) {
    std::vector<uint16_t> words(p.data.size() / 2);
    std::memcpy(words.data(), p.data.data(), words.size() * 2);
    return words;
}

void RunOrFail(const std::vector<std::string>& args) {
    const zz::ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
}

bool Tificc(const std::string& flags, const std::string& in, const std::string& out) {
    return std::system(("tificc " + flags + " '" + in + "' '" + out + "' >/dev/null 2>&1").c_str()) == 0;
}

// --to lab writes photometric CIELab, no profile, and the samples tificc
// writes: in 8 bits L*255/100 and signed a*, b*, within the one level by
// which the library's single rounding and tificc's two (to 16-bit version 2,
// then to 8 bits) part; in 16 bits a*, b* times 256, and L* over 0..65535
// where tificc writes version 2's 0..65280 (under photometric ICCLab),
// within the 16-bit steps by which lcms2's optimized transforms part.
TEST(ToolLabTiff, WritesTheCielabTificcWrites) {
    zz::TempDir dir;
    WriteRandomRgb(dir / "rgb.tif");
    for (const unsigned bits : {8u, 16u}) {
        SCOPED_TRACE(bits);
        const std::string ours = dir / ("ours" + std::to_string(bits) + ".tif");
        const std::string theirs = dir / ("tificc" + std::to_string(bits) + ".tif");
        RunOrFail({"convert", dir / "rgb.tif", ours, "--to", "lab", "--depth", std::to_string(bits), "--quiet"});
        ASSERT_TRUE(Tificc("-o'*Lab' -w" + std::to_string(bits), dir / "rgb.tif", theirs)) << "tificc (liblcms2-utils)";
        const zz::Pixels a = zz::ReadTiff(ours);
        const zz::Pixels b = zz::ReadTiff(theirs);
        EXPECT_EQ(a.photometric, PHOTOMETRIC_CIELAB);
        EXPECT_TRUE(a.icc.empty());
        ASSERT_EQ(a.data.size(), b.data.size());
        size_t differing = 0;
        int most = 0;
        const size_t samples = bits == 8 ? a.data.size() : a.data.size() / 2;
        for (size_t i = 0; i < samples; ++i) {
            int x = 0, y = 0;
            if (bits == 8) {
                // Signed a* and b* compare as numbers.
                x = i % 3 == 0 ? a.data[i] : static_cast<int8_t>(a.data[i]);
                y = i % 3 == 0 ? b.data[i] : static_cast<int8_t>(b.data[i]);
            } else {
                x = Words(a)[i];
                y = Words(b)[i];
                if (i % 3 == 0) {
                    y = static_cast<int>(std::lround(y * 65535.0 / 65280.0));
                } else {
                    x = static_cast<int16_t>(x);
                    y = static_cast<int16_t>(y);
                }
            }
            differing += x != y;
            most = std::max(most, std::abs(x - y));
        }
        if (bits == 8) {
            EXPECT_LE(most, 1);
            EXPECT_LT(differing, samples / 100) << "of " << samples;
        } else {
            // The 16-bit steps by which lcms2's optimized 8-bit-input
            // transform and the library's 16-bit one part.
            EXPECT_LE(most, 2);
        }
    }
}

// A CIELAB TIFF converts from CIELAB with no --from (tificc's -i*Lab).
// 8 bits: the same CMYK as tificc's from either photometric. 16 bits (which
// tificc reads with version 2's L*, and not as ICCLab): sRGB within a
// 16-bit step or two of lcms2's floating-point answer for the colors the
// encoding means, from either photometric.
TEST(ToolLabTiff, ReadsCielabAndIcclabAtBothDepths) {
    zz::TempDir dir;
    WriteRandomRgb(dir / "rgb.tif");
    ASSERT_TRUE(Tificc("-o'*Lab'", dir / "rgb.tif", dir / "cielab8.tif")) << "tificc (liblcms2-utils)";
    const zz::Pixels lab = zz::ReadTiff(dir / "cielab8.tif");
    // The same colors in the other encodings, each exactly.
    std::vector<uint16_t> icc8, cie16, icc16;
    std::vector<double> exact;
    for (size_t i = 0; i < lab.data.size(); ++i) {
        const unsigned v = i % 3 == 0 ? lab.data[i] : lab.data[i] ^ 0x80u;  // L*255/100, a+128
        icc8.push_back(static_cast<uint16_t>(v));
        cie16.push_back(static_cast<uint16_t>(i % 3 == 0 ? v * 257 : (v << 8) ^ 0x8000u));
        icc16.push_back(static_cast<uint16_t>(v << 8));
        exact.push_back(i % 3 == 0 ? v * 100.0 / 255 : v - 128.0);
    }
    WriteLabTiff(dir / "icclab8.tif", lab, PHOTOMETRIC_ICCLAB, 8, icc8);
    WriteLabTiff(dir / "cielab16.tif", lab, PHOTOMETRIC_CIELAB, 16, cie16);
    WriteLabTiff(dir / "icclab16.tif", lab, PHOTOMETRIC_ICCLAB, 16, icc16);

    const std::string cmyk = Bundled("default_cmyk.icc");
    ASSERT_TRUE(Tificc("-i'*Lab' -o'" + cmyk + "'", dir / "cielab8.tif", dir / "tificc.tif"));
    const zz::Pixels reference = zz::ReadTiff(dir / "tificc.tif");
    for (const char* in : {"cielab8.tif", "icclab8.tif"}) {
        SCOPED_TRACE(in);
        RunOrFail({"convert", dir / in, dir / "cmyk.tif", "--to", cmyk});
        EXPECT_EQ(zz::ReadTiff(dir / "cmyk.tif").data, reference.data) << "tificc's CMYK";
    }

    const std::string srgb = Bundled("sRGB.icc");
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgbProfile = cmsOpenProfileFromFile(srgb.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(labProfile, TYPE_Lab_DBL, srgbProfile, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE);
    std::vector<double> rgb(exact.size());
    cmsDoTransform(t, exact.data(), rgb.data(), static_cast<cmsUInt32Number>(exact.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgbProfile);
    cmsCloseProfile(labProfile);
    for (const char* in : {"cielab16.tif", "icclab16.tif"}) {
        SCOPED_TRACE(in);
        RunOrFail({"convert", dir / in, dir / "rgb16.tif", "--to", srgb});
        const std::vector<uint16_t> got = Words(zz::ReadTiff(dir / "rgb16.tif"));
        ASSERT_EQ(got.size(), rgb.size());
        int most = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const long want = std::lround(std::clamp(rgb[i], 0.0, 1.0) * 65535);
            most = std::max(most, static_cast<int>(std::labs(got[i] - want)));
        }
        EXPECT_LE(most, 2);
    }
}

// CIELAB out and back: 16 bits keep sRGB within a level; --from lab is
// what a CIELAB TIFF implies, and only such an image takes it.
TEST(ToolLabTiff, RoundTripsAndRefusesWhatCannotHoldCielab) {
    zz::TempDir dir;
    WriteRandomRgb(dir / "rgb.tif");
    RunOrFail({"convert", dir / "rgb.tif", dir / "lab.tif", "--to", "lab", "--depth", "16", "--quiet"});
    RunOrFail({"convert", dir / "lab.tif", dir / "back.tif", "--to", Bundled("sRGB.icc"), "--depth", "8"});
    RunOrFail({"convert", dir / "lab.tif", dir / "from.tif", "--to", Bundled("sRGB.icc"), "--depth", "8", "--from",
               "lab"});
    const zz::Pixels back = zz::ReadTiff(dir / "back.tif");
    EXPECT_LE(zz::MaxDifference(back.data, zz::ReadTiff(dir / "rgb.tif").data, 8), 1);
    EXPECT_EQ(zz::ReadTiff(dir / "from.tif").data, back.data);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{dir / "rgb.tif", dir / "x.png", "--to", "lab"}, "PNG holds gray or RGB, not the Lab of 'lab'"},
        {{dir / "rgb.tif", dir / "x.jpg", "--to", "lab"}, "JPEG holds gray, RGB or CMYK, not the Lab of 'lab'"},
        {{dir / "rgb.tif", dir / "x.tif", "--to", "lab", "--from", "lab"}, "the image is RGB, 'lab' is Lab"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_TRUE(zz::Matches(run.err, c.err)) << run.err;
    }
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

// Pillow (Debian's python3-pil) reads the same inks: it takes the Adobe
// marker as inverted CMYK.
TEST_F(ToolCmykJpeg, PillowReadsTheSameInks) {
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "j = Image.open(sys.argv[1]); t = Image.open(sys.argv[2])\n"
        "a = j.tobytes(); b = t.tobytes()\n"
        "d = [abs(x - y) for x, y in zip(a, b)]\n"
        "print(j.mode, len(j.info.get('icc_profile', b'')), max(d), sum(d) / len(d))\n";
    zz::WriteFile(dir_ / "inks.py", script);
    std::istringstream pillow(zz::Capture("/usr/bin/python3 '" + (dir_ / "inks.py") + "' '" + (dir_ / "press.jpg") +
                                          "' '" + (dir_ / "press.tif") + "' 2>&1"));
    std::string mode;
    size_t icc = 0;
    int most = 0;
    double mean = 0;
    ASSERT_TRUE(pillow >> mode >> icc >> most >> mean) << "Pillow (python3-pil) cannot read it: " << pillow.str();
    EXPECT_EQ(mode, "CMYK");
    EXPECT_EQ(icc, zz::ReadFileBytes(Bundled("default_cmyk.icc")).size());
    EXPECT_LE(most, kJpegMost);
    EXPECT_LT(mean, kJpegMean);
}

// So does ImageMagick (Debian's imagemagick, by its own name: another
// program called convert may come first on the path).
TEST_F(ToolCmykJpeg, ImageMagickReadsTheSameInks) {
    const std::string magick = "/usr/bin/convert-im6.q16";
    ASSERT_NE(zz::Capture(magick + " -version 2>/dev/null").find("ImageMagick"), std::string::npos)
        << "ImageMagick is not installed (imagemagick)";
    int most = 0;
    double mean = 0;
    const std::string raw = zz::Capture(magick + " '" + (dir_ / "press.jpg") + "' -depth 8 cmyk:- 2>/dev/null");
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
