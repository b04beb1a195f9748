// Chains in zizavaz convert and translate: device links (made by lcms2's
// linkicc and argyll's collink), --through profiles, black preservation and
// ink limits, against tificc, transicc and lcms2's own chains on the same
// profiles; what the options refuse, in one table.
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ref_profile.h"
#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::kPhoto;
using zz::Matches;
using zz::MaxDifference;
using zz::Pixels;
using zz::RefProfile;
using zz::RunTool;

// Runs a maker of profiles or images, quietly; whether it succeeded.
bool Ran(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The photo as an 8-bit RGB TIFF without a profile (sRGB on every side),
// and the same pixels separated into the bundled CMYK profile.
struct Photos {
    explicit Photos(const zz::TempDir& dir) : rgb(dir / "photo.tif"), cmyk(dir / "photo-cmyk.tif") {
        zz::WriteRgbTiff(rgb, zz::ReadJpeg(kPhoto));
        EXPECT_EQ(RunTool({"convert", rgb, cmyk, "--to", "default_cmyk.icc", "--quiet"}).status, 0);
    }
    std::string rgb;
    std::string cmyk;
};

// What a prepress operator compares with: tificc applying the same device
// link (-l), or limiting the ink of a separation (-k), on the photo.
TEST(ToolLinks, LinksAndInkLimitsAreTificcs) {
    ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
    ASSERT_EQ(access("/usr/bin/tificc", X_OK), 0) << "liblcms2-utils is not installed";
    zz::TempDir dir;
    const Photos photos(dir);
    const std::string press = Bundled("default_cmyk.icc");
    const std::string srgb = Bundled("sRGB.icc");
    const std::string lcmsLink = dir / "lcms-link.icc";
    const std::string argyllLink = dir / "argyll-link.icc";
    ASSERT_TRUE(Ran("linkicc -o '" + lcmsLink + "' '" + srgb + "' '" + press + "'"));
    ASSERT_TRUE(Ran("collink -q l '" + press + "' '" + srgb + "' '" + argyllLink + "'"));
    const struct {
        const char* what;
        std::string in;
        std::vector<std::string> ours;
        std::string tificc;
        int inkLimit;  // the most total ink in percent, 0: none asked
    } rows[] = {
        {"linkicc's sRGB to CMYK", photos.rgb, {"--link", lcmsLink}, "-l" + lcmsLink, 0},
        {"collink's CMYK to sRGB", photos.cmyk, {"--link", argyllLink}, "-l" + argyllLink, 0},
        // 400 % limits nothing: the two-profile conversion, from the built-in sRGB.
        {"ink limit 400", photos.rgb, {"--to", "default_cmyk.icc", "--ink-limit", "400"}, "-o" + press + " -k400", 0},
        // The chain starts from sRGB.icc, which tificc is given by name.
        {"ink limit 250, perceptual",
         photos.rgb,
         {"--to", "default_cmyk.icc", "--ink-limit", "250"},
         "-i" + srgb + " -o" + press + " -k250",
         250},
        {"ink limit 200, relative, BPC",
         photos.rgb,
         {"--to", "default_cmyk.icc", "--intent", "relative", "--bpc", "--ink-limit", "200"},
         "-i" + srgb + " -o" + press + " -t1 -b -k200",
         200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"convert", row.in, dir / "ours.tif"};
        args.insert(args.end(), row.ours.begin(), row.ours.end());
        const zz::ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string command = "/usr/bin/tificc -n " + row.tificc + " '" + row.in + "' '" + (dir / "theirs.tif") +
                                    "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Pixels ours = zz::ReadTiff(dir / "ours.tif");
        const Pixels theirs = zz::ReadTiff(dir / "theirs.tif");
        ASSERT_EQ(ours.channels, theirs.channels);
        EXPECT_EQ(MaxDifference(ours.data, theirs.data, 8), 0);
        if (row.inkLimit == 0) continue;
        // The limit holds (within a step of each of the four inks), and
        // limits something: the unlimited separation goes over it.
        const auto mostInk = [](const Pixels& p) {
            int most = 0;
            for (size_t i = 0; i + 3 < p.data.size(); i += 4) {
                most = std::max(most, p.data[i] + p.data[i + 1] + p.data[i + 2] + p.data[i + 3]);
            }
            return most;
        };
        EXPECT_LE(mostInk(ours), row.inkLimit * 255 / 100 + 4);
        EXPECT_GT(mostInk(zz::ReadTiff(photos.cmyk)), row.inkLimit * 255 / 100 + 4);
    }
}

// --check with --ink-limit reports against the press as limited: a color
// the limit takes ink from is out of its gamut, and the rest as the press's
// gamut has it; in translate and in convert's mask alike.
TEST(ToolLinks, InkLimitedCheckIsAgainstTheLimitedPress) {
    // Lab 15/0/0 takes about 296 % of ink on the press, 50/0/0 about 166 %.
    const std::string colors = "15 0 0\n50 0 0\n90 0 0\n50 -80 -60\n";
    const zz::ToolRun press = RunTool({"translate", "--from", "lab", "--to", "default_cmyk.icc", "--check"}, colors);
    const zz::ToolRun limited = RunTool({"translate", "--from", "lab", "--to", "default_cmyk.icc", "--check",
                                         "--ink-limit", "200"},
                                        colors);
    ASSERT_EQ(press.status, 0) << press.err;
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_TRUE(Matches(press.out, "^[^\n]* in gamut\n[^\n]* in gamut\n[^\n]* in gamut\n[^\n]* out of gamut"))
        << press.out;
    EXPECT_TRUE(
        Matches(limited.out,
                "^[^\n]* out of gamut \\(score 255[^)]*\\)\n[^\n]* in gamut\n[^\n]* in gamut\n[^\n]* out of gamut"))
        << limited.out;

    ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
    zz::TempDir dir;
    const Photos photos(dir);
    // The unlimited separation through the same chain: tificc's, from sRGB.icc.
    const std::string command = "/usr/bin/tificc -n -i" + Bundled("sRGB.icc") + " -o" + Bundled("default_cmyk.icc") +
                                " '" + photos.rgb + "' '" + (dir / "theirs.tif") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Pixels separation = zz::ReadTiff(dir / "theirs.tif");
    const zz::ToolRun plain = RunTool({"convert", photos.rgb, dir / "a.tif", "--to", "default_cmyk.icc", "--check",
                                       dir / "plain.png"});
    const zz::ToolRun run = RunTool({"convert", photos.rgb, dir / "b.tif", "--to", "default_cmyk.icc", "--ink-limit",
                                     "200", "--check", dir / "limited.png"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const Pixels before = zz::ReadPng(dir / "plain.png");
    const Pixels after = zz::ReadPng(dir / "limited.png");
    size_t over = 0;
    for (size_t i = 0; i < after.data.size(); ++i) {
        const uint8_t* inks = separation.data.data() + 4 * i;
        const int total = inks[0] + inks[1] + inks[2] + inks[3];
        const bool wanted = before.data[i] == 255 || total > 200 * 255 / 100 + 8;
        over += total > 200 * 255 / 100 + 8 ? 1 : 0;
        // Within a step of the limit the two separations may round apart.
        if (std::abs(total - 200 * 255 / 100) > 8) {
            ASSERT_EQ(after.data[i] == 255, wanted) << "pixel " << i << ", ink " << total;
        }
    }
    EXPECT_GT(over, after.data.size() / 100) << "the photo has shadows over the limit";
}

// lcms2's own chain of the same profiles, one intent for every step.
std::vector<uint8_t> ChainReference(const std::vector<std::string>& paths, cmsUInt32Number inFormat,
                                    cmsUInt32Number outFormat, const std::vector<uint8_t>& pixels, size_t count) {
    std::vector<cmsHPROFILE> profiles;
    for (const std::string& path : paths) profiles.push_back(cmsOpenProfileFromFile(path.c_str(), "r"));
    cmsHTRANSFORM xform = cmsCreateMultiprofileTransform(profiles.data(), static_cast<cmsUInt32Number>(profiles.size()),
                                                         inFormat, outFormat, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(xform, nullptr);
    std::vector<uint8_t> out(count * T_CHANNELS(outFormat));
    if (xform != nullptr) cmsDoTransform(xform, pixels.data(), out.data(), static_cast<cmsUInt32Number>(count));
    if (xform != nullptr) cmsDeleteTransform(xform);
    for (cmsHPROFILE p : profiles) cmsCloseProfile(p);
    return out;
}

// Three profiles with an abstract one between (--through), and a device link
// into the PCS before a destination: lcms2's chain of the same files, byte
// for byte.
TEST(ToolLinks, ChainsThroughAbstractProfilesAndLinksIntoThePcs) {
    zz::TempDir dir;
    const std::string srgb = Bundled("sRGB.icc");
    const std::string press = Bundled("default_cmyk.icc");
    // Brighter and less saturated: an abstract profile whose effect shows
    // in every color.
    {
        cmsHPROFILE abstract = cmsCreateBCHSWabstractProfile(17, 10, 5, -20, 0, 0, 0);
        ASSERT_NE(abstract, nullptr);
        ASSERT_TRUE(cmsSaveProfileToFile(abstract, (dir / "abstract.icc").c_str()));
        cmsCloseProfile(abstract);
    }
    const std::string toLab = dir / "srgb-lab.icc";
    const std::string fromLab = dir / "lab-cmyk.icc";
    ASSERT_TRUE(Ran("linkicc -o '" + toLab + "' '" + srgb + "' '*Lab'"));
    ASSERT_TRUE(Ran("linkicc -o '" + fromLab + "' '*Lab' '" + press + "'"));
    const Pixels in = zz::ColorFixture(32, 16);
    zz::WritePng(dir / "in.png", in);
    const size_t count = size_t{in.width} * in.height;
    const std::string abstract = dir / "abstract.icc";
    const struct {
        const char* what;
        std::vector<std::string> ours;
        std::vector<std::string> chain;
        bool changes;  // whether the result differs from sRGB into CMYK
    } rows[] = {
        {"sRGB, abstract, CMYK", {"--to", "default_cmyk.icc", "--through", abstract}, {srgb, abstract, press}, true},
        {"sRGB, abstract twice, CMYK",
         {"--to", "default_cmyk.icc", "--through", abstract, "--through", abstract},
         {srgb, abstract, abstract, press},
         true},
        {"link into Lab, CMYK", {"--to", "default_cmyk.icc", "--link", toLab}, {toLab, press}, false},
        {"sRGB, link from Lab", {"--from", srgb, "--link", fromLab}, {srgb, fromLab}, false},
        {"sRGB, abstract, link from Lab", {"--through", abstract, "--link", fromLab}, {srgb, abstract, fromLab}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"convert", dir / "in.png", dir / "out.tif"};
        args.insert(args.end(), row.ours.begin(), row.ours.end());
        const zz::ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> want = ChainReference(row.chain, TYPE_RGB_8, TYPE_CMYK_8, in.data, count);
        EXPECT_EQ(MaxDifference(zz::ReadTiff(dir / "out.tif").data, want, 8), 0);
        if (row.changes) {
            EXPECT_NE(want, ChainReference({srgb, press}, TYPE_RGB_8, TYPE_CMYK_8, in.data, count)) << "no effect";
        }
    }
}

// translate --preserve-black against transicc's black-preserving intents
// (-t10 to -t15) on two real CMYK pairs: K alone stays K alone with either
// flag, and every other color is lcms2's.
TEST(ToolLinks, PreserveBlackIsTransiccs) {
    const std::string fogra = zz::Fogra39Profile();
    ASSERT_FALSE(fogra.empty()) << "argyll or argyll-ref is not installed";
    const std::string press = Bundled("default_cmyk.icc");
    const std::string colors = "0 0 0 25\n0 0 0 50\n0 0 0 75\n0 0 0 100\n20 40 60 10\n80 10 30 50\n";
    const struct {
        std::string from;
        std::string to;
    } pairs[] = {{fogra, press}, {press, fogra}};
    const char* intents[] = {"perceptual", "relative", "saturation"};
    for (const auto& pair : pairs) {
        for (int kind = 0; kind < 2; ++kind) {
            for (int intent = 0; intent < 3; ++intent) {
                const int lcms = 10 + 3 * kind + intent;
                SCOPED_TRACE(pair.from + " to " + pair.to + ", -t" + std::to_string(lcms));
                const zz::ToolRun ours = RunTool({"translate", "--from", pair.from, "--to", pair.to, "--intent",
                                                  intents[intent], "--preserve-black", kind == 0 ? "k-only" : "k-plane",
                                                  "--precision", "4"},
                                                 colors);
                ASSERT_EQ(ours.status, 0) << ours.err;
                zz::TempDir dir;
                zz::WriteFile(dir / "in.txt", colors);
                const std::string command = "transicc -n -t" + std::to_string(lcms) + " -i'" + pair.from + "' -o'" +
                                            pair.to + "' < '" + (dir / "in.txt") + "' > '" + (dir / "out.txt") +
                                            "' 2>/dev/null";
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                const std::vector<uint8_t> text = zz::ReadFileBytes(dir / "out.txt");
                const auto want = zz::ParseRows(std::string(text.begin(), text.end()));
                const auto got = zz::ParseRows(ours.out);
                ASSERT_EQ(got.size(), 6u) << ours.out;
                ASSERT_EQ(want.size(), 6u);
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i].size(), 4u);
                    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[i][c], want[i][c], 0.05) << "row " << i;
                }
                for (size_t i = 0; i < 4; ++i) {
                    EXPECT_EQ(got[i][0] + got[i][1] + got[i][2], 0.0) << "K " << 25 * (i + 1) << " is K alone";
                }
            }
        }
    }
}

// A device link's spaces in the profile command; where a link still cannot
// go, and what the chain options refuse, in words.
TEST(ToolLinks, ShowsLinksAndRefusesInWords) {
    zz::TempDir dir;
    const std::string link = dir / "link.icc";
    ASSERT_TRUE(Ran("linkicc -o '" + link + "' '" + Bundled("sRGB.icc") + "' '" + Bundled("default_cmyk.icc") + "'"));
    const zz::ToolRun shown = RunTool({"profile", link});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Matches(shown.out, "\nLinks: +RGB to CMYK\n")) << shown.out;

    zz::WritePng(dir / "in.png", zz::ColorFixture(8, 4));
    const std::string in = dir / "in.png";
    const std::string out = dir / "out.tif";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;
    } rows[] = {
        {"a link as a destination",
         {"convert", in, out, "--to", link},
         1,
         "a device link profile, which is no source or destination of its own \\(convert and translate apply one "
         "with --link\\)"},
        {"a link through lab2cmyk", {"lab2cmyk", "--to", link, "50", "0", "0"}, 1, "apply one with --link"},
        {"a link's gamut", {"gamut", link}, 1, "it is a device link, which has no gamut of its own"},
        {"no device link",
         {"convert", in, out, "--link", Bundled("default_cmyk.icc")},
         2,
         "--link takes a device link profile; '[^']*default_cmyk.icc' is not one"},
        {"a link and a proof",
         {"convert", in, out, "--link", link, "--proof", "default_cmyk.icc"},
         2,
         "--proof is not supported with --link, --through or --ink-limit"},
        {"a gamut check of a link alone",
         {"convert", in, out, "--link", link, "--check", dir / "m.png"},
         2,
         "--check needs a --to profile: a chain that ends in a device link has no gamut"},
        {"spaces that do not meet",
         {"translate", "--from", "default_cmyk.icc", "--link", link, "0", "0", "0", "100"},
         1,
         "the spaces do not meet: the source gives Lab, '[^']*link.icc' takes RGB"},
        {"black kept from RGB",
         {"translate", "--from", "srgb", "--to", "default_cmyk.icc", "--preserve-black", "k-only", "0", "0", "0"},
         2,
         "--preserve-black keeps the black of CMYK converted into CMYK; this conversion is from RGB into CMYK"},
        {"black kept from an RGB image",
         {"convert", in, out, "--to", "default_cmyk.icc", "--preserve-black", "k-plane"},
         2,
         "this conversion is from RGB into CMYK"},
        {"ink limited into RGB",
         {"convert", in, out, "--to", "sRGB.icc", "--ink-limit", "250"},
         2,
         "--ink-limit limits the total ink of a conversion into CMYK, not into RGB"},
        {"ink over 400 %", {"convert", in, out, "--to", "default_cmyk.icc", "--ink-limit", "401"}, 2, "--ink-limit"},
        {"no destination", {"translate", "--from", "srgb", "255", "0", "0"}, 2, "--to is required"},
        {"no source", {"translate", "--to", "srgb", "255", "0", "0"}, 2, "--from is required"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const zz::ToolRun run = RunTool(row.args);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_TRUE(Matches(run.err, row.message)) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(access(out.c_str(), F_OK) == 0) << "no output is left";
    }
}

}  // namespace
