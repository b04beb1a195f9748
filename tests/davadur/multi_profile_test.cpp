// Chains and device links through CreateMultiProfileTransform, and black
// preservation through both creation calls, against lcms2 called directly
// with the same profiles, intents and flags: the same bytes for 8-bit
// bitmaps, within one step for 16-bit colors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "davadur_fixture.h"
#include "zz_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs `command` (a device link or profile maker) and answers whether it
// made `output`.
bool Made(const std::string& command, const std::string& output) {
    const std::string quiet = command + " >/dev/null 2>&1";
    return std::system(quiet.c_str()) == 0 && fs::exists(output);
}

// The floating-point precision of the reference's arithmetic, for one
// scope. Little CMS computes the tables of its black-preserving intents in
// doubles when a transform is made; on x86 the Windows DLL does so with the
// x87 precision Windows gives every thread (53 bits, control word 0x27F),
// a Linux program with 64 bits. Where the module under test is the Windows
// DLL (the win32 suites, which install davadur.dll), the reference computes
// with the DLL's precision, so that the tables are the same.
class DllPrecision {
public:
    DllPrecision() {
#if defined(__i386__)
        if (fs::exists(zz::System32("davadur.dll"))) {
            const uint16_t windows = 0x027F;
            asm volatile("fnstcw %0" : "=m"(saved_));
            asm volatile("fldcw %0" ::"m"(windows));
            set_ = true;
        }
#endif
    }
    ~DllPrecision() {
#if defined(__i386__)
        if (set_) asm volatile("fldcw %0" ::"m"(saved_));
#endif
    }
    DllPrecision(const DllPrecision&) = delete;
    DllPrecision& operator=(const DllPrecision&) = delete;

private:
    [[maybe_unused]] uint16_t saved_ = 0;
    [[maybe_unused]] bool set_ = false;
};

// The reference: lcms2's own transform through the same chain, in its
// default context (no plugin of davadur's).
std::vector<uint8_t> ChainReference(const std::vector<std::string>& paths, const std::vector<cmsUInt32Number>& intents,
                                    bool bpc, cmsUInt32Number inFormat, cmsUInt32Number outFormat, const void* pixels,
                                    size_t count, size_t outBytesPerPixel, cmsUInt32Number flags = 0) {
    std::vector<cmsHPROFILE> profiles;
    std::vector<cmsBool> compensate;
    std::vector<cmsFloat64Number> adaptation;
    for (const std::string& path : paths) {
        profiles.push_back(cmsOpenProfileFromFile(path.c_str(), "r"));
        compensate.push_back(bpc);
        adaptation.push_back(cmsSetAdaptationState(-1));
    }
    std::vector<cmsUInt32Number> each = intents;
    each.resize(paths.size(), intents.back());
    if (intents.size() == 1) each.assign(paths.size(), intents[0]);
    if (bpc) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    const DllPrecision precision;
    cmsHTRANSFORM xform = cmsCreateExtendedTransform(nullptr, static_cast<cmsUInt32Number>(profiles.size()),
                                                     profiles.data(), compensate.data(), each.data(), adaptation.data(),
                                                     nullptr, 0, inFormat, outFormat, flags);
    for (cmsHPROFILE p : profiles) cmsCloseProfile(p);
    std::vector<uint8_t> result(count * outBytesPerPixel, 0);
    if (xform == nullptr) {
        ADD_FAILURE() << "lcms2 refused the reference chain";
        return result;
    }
    cmsDoTransform(xform, pixels, result.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(xform);
    return result;
}

// Profile handles on paths, closed at the end.
class Handles {
public:
    explicit Handles(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            handles_.push_back(zz::OpenProfile(zz::WinPath(path)));
            EXPECT_NE(handles_.back(), nullptr) << path;
        }
    }
    ~Handles() {
        for (HPROFILE h : handles_) CloseColorProfile(h);
    }
    HPROFILE* data() { return handles_.data(); }
    DWORD size() const { return static_cast<DWORD>(handles_.size()); }

private:
    std::vector<HPROFILE> handles_;
};

// Pixels of `channels` bytes: a ramp on every channel, then every channel
// alone, then a spread of mixtures.
std::vector<uint8_t> Pixels8(int channels, int count = 600) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
            int v = (i * (37 + 29 * c) + c * 71) % 256;
            if (i < 64) v = channels == 4 ? (c == 3 ? i * 4 + 3 : 0) : i * 4;         // K alone, or gray
            if (i >= 64 && i < 64 + 4 * channels && c != (i - 64) % channels) v = 0;  // one channel alone
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    return bytes;
}

std::vector<COLOR> Colors16(int channels, const std::vector<uint8_t>& bytes) {
    std::vector<COLOR> colors(bytes.size() / channels);
    for (size_t i = 0; i < colors.size(); ++i) {
        colors[i] = COLOR{};
        WORD* words = &colors[i].cmyk.cyan;
        for (int c = 0; c < channels; ++c) words[c] = static_cast<WORD>(bytes[i * channels + c] * 257 + (i % 7));
    }
    return colors;
}

class DavadurChains : public ::testing::Test {
protected:
    void SetUp() override {
        srgb = zz::System32("color/sRGB.icc");
        press = zz::System32("color/default_cmyk.icc");
        // An abstract Lab profile of lcms2's: more contrast, a hue turn,
        // more saturation.
        abstract = dir / "bchsw.icc";
        cmsHPROFILE made = cmsCreateBCHSWabstractProfile(17, 5, 1.2, 20, 15, 5000, 5000);
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(cmsSaveProfileToFile(made, abstract.c_str()));
        cmsCloseProfile(made);
    }

    // Through the export: 8-bit bitmap `in` (`inFormat`, lcms2's `inType`)
    // into `outFormat`; and the same colors at 16 bits through
    // TranslateColors. Each against lcms2 on the same chain.
    void ExpectLikeLcms2(HTRANSFORM transform, const std::vector<std::string>& paths,
                         const std::vector<cmsUInt32Number>& intents, bool bpc, int inChannels, int outChannels,
                         const std::string& what, cmsUInt32Number flags = 0) {
        ASSERT_NE(transform, nullptr) << what << ": error " << GetLastError();
        const BMFORMAT bmIn = inChannels == 3 ? BM_RGBTRIPLETS : BM_CMYKQUADS;
        const BMFORMAT bmOut = outChannels == 3 ? BM_RGBTRIPLETS : BM_CMYKQUADS;
        // BM_RGBTRIPLETS is blue, green, red in memory, as a DIB's.
        const cmsUInt32Number typeIn = inChannels == 3 ? TYPE_BGR_8 : TYPE_CMYK_8;
        const cmsUInt32Number typeOut = outChannels == 3 ? TYPE_BGR_8 : TYPE_CMYK_8;
        const std::vector<uint8_t> in = Pixels8(inChannels);
        const size_t count = in.size() / inChannels;
        std::vector<uint8_t> out(count * outChannels, 0xEE);
        ASSERT_TRUE(TranslateBitmapBits(transform, const_cast<uint8_t*>(in.data()), bmIn, static_cast<DWORD>(count), 1,
                                        0, out.data(), bmOut, 0, nullptr, 0))
            << what << ": error " << GetLastError();
        const auto want = ChainReference(paths, intents, bpc, typeIn, typeOut, in.data(), count, outChannels, flags);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], want[i]) << what << ": byte " << i << " of pixel " << i / outChannels;
        }

        std::vector<COLOR> colors = Colors16(inChannels, in);
        std::vector<COLOR> results(colors.size());
        const COLORTYPE ctIn = inChannels == 3 ? COLOR_RGB : COLOR_CMYK;
        const COLORTYPE ctOut = outChannels == 3 ? COLOR_RGB : COLOR_CMYK;
        ASSERT_TRUE(TranslateColors(transform, colors.data(), static_cast<DWORD>(colors.size()), ctIn, results.data(),
                                    ctOut))
            << what;
        const cmsUInt32Number words16In = inChannels == 3 ? TYPE_RGB_16 | EXTRA_SH(1) : TYPE_CMYK_16;
        const cmsUInt32Number words16Out = outChannels == 3 ? TYPE_RGB_16 | EXTRA_SH(1) : TYPE_CMYK_16;
        // 16-bit RGB into RGB is lcms2's table with the curves taken out in
        // front of it, in a chain as between two profiles.
        const cmsUInt32Number flags16 = flags |
                                        (inChannels == 3 && outChannels == 3 ? cmsFLAGS_CLUT_PRE_LINEARIZATION : 0);
        const auto want16 = ChainReference(paths, intents, bpc, words16In, words16Out, colors.data(), colors.size(), 8,
                                           flags16);
        EXPECT_LE(zz::MaxWordDifference(results.data(), want16.data(), 4 * colors.size()), 1) << what;
    }

    zz::EnvGuard systemDir{"ZIZAVAZ_SYSTEM_DIR", nullptr};
    zz::EnvGuard registry{"ZIZAVAZ_REGISTRY", nullptr};
    zz::TempDir dir;
    std::string srgb;
    std::string press;
    std::string abstract;
};

TEST_F(DavadurChains, ThroughAnAbstractProfileLikeLcms2) {
    const std::vector<std::string> paths = {srgb, abstract, press};
    Handles handles(paths);
    struct Row {
        std::vector<DWORD> intents;
        bool bpc;
    };
    const Row rows[] = {
        {{INTENT_PERCEPTUAL}, false},
        {{INTENT_RELATIVE_COLORIMETRIC}, true},
        {{INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION}, false},
        {{INTENT_RELATIVE_COLORIMETRIC, INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC}, true},
    };
    for (const Row& row : rows) {
        std::vector<DWORD> intents = row.intents;
        const std::string what = std::to_string(intents.size()) + " intents, first " + std::to_string(intents[0]) +
                                 (row.bpc ? ", BPC" : "");
        SetLastError(0x5151);
        HTRANSFORM transform = CreateMultiProfileTransform(handles.data(), handles.size(), intents.data(),
                                                           static_cast<DWORD>(intents.size()),
                                                           row.bpc ? ZIZAVAZ_BLACK_POINT_COMPENSATION : 0,
                                                           INDEX_DONT_CARE);
        EXPECT_EQ(GetLastError(), 0x5151u) << what << ": success leaves the caller's last error";
        ExpectLikeLcms2(transform, paths, {row.intents.begin(), row.intents.end()}, row.bpc, 3, 4, what);

        // The gamut of the chain's last device profile, the press.
        COLOR check[2] = {zz::Rgb(0x8000, 0x8000, 0x8000), zz::Rgb(0, 0, 0xFFFF)};
        BYTE result[2] = {0xEE, 0xEE};
        ASSERT_TRUE(CheckColors(transform, check, 2, COLOR_RGB, result)) << what << ": error " << GetLastError();
        EXPECT_EQ(result[0], 0) << what;
        EXPECT_GT(result[1], 0) << what;
        EXPECT_TRUE(DeleteColorTransform(transform));
    }
}

// A chain from Lab to CMYK serves TranslateLab2Cmyk, exact as Lab colors
// are everywhere: lcms2 without optimization.
TEST_F(DavadurChains, LabChainServesTranslateLab2Cmyk) {
    const std::vector<std::string> paths = {abstract, press};
    Handles handles(paths);
    DWORD intent = INTENT_RELATIVE_COLORIMETRIC;
    HTRANSFORM transform = CreateMultiProfileTransform(handles.data(), handles.size(), &intent, 1, 0, 0);
    ASSERT_NE(transform, nullptr) << GetLastError();
    std::vector<COLOR> labs;
    for (int i = 0; i < 64; ++i) labs.push_back(zz::IccLab(i * 1.5, (i * 9) % 160 - 80, (i * 5) % 180 - 90));
    labs.push_back(zz::IccLab(100, 0, 0));
    const auto want = ChainReference(paths, {intent}, false, TYPE_Lab_16 | EXTRA_SH(1), TYPE_CMYK_16, labs.data(),
                                     labs.size(), 8, cmsFLAGS_NOOPTIMIZE);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<COLOR> out(labs.size());
        ASSERT_TRUE(TranslateLab2Cmyk(transform, labs.data(), static_cast<DWORD>(labs.size()), COLOR_Lab, out.data(),
                                      COLOR_CMYK));
        EXPECT_LE(zz::MaxWordDifference(out.data(), want.data(), 4 * labs.size()), 1) << "pass " << pass;
    }
    EXPECT_TRUE(DeleteColorTransform(transform));
}

// Device links made by lcms2's linkicc and by argyll's collink: alone, and
// with profiles before or after them where their spaces meet.
TEST_F(DavadurChains, DeviceLinksAloneAndInChainsLikeLcms2) {
    const std::string lcmsLink = dir / "linkicc.icc";
    const std::string argyllLink = dir / "collink.icc";
    ASSERT_TRUE(Made("linkicc -o '" + lcmsLink + "' '" + srgb + "' '" + press + "'", lcmsLink));
    ASSERT_TRUE(Made("collink -q l '" + press + "' '" + srgb + "' '" + argyllLink + "'", argyllLink));
    struct Row {
        const char* what;
        std::vector<std::string> paths;
        int inChannels;
        int outChannels;
    };
    const Row rows[] = {
        {"linkicc's RGB to CMYK link alone", {lcmsLink}, 3, 4},
        {"collink's CMYK to RGB link alone", {argyllLink}, 4, 3},
        {"linkicc's link, then the press as input, then sRGB", {lcmsLink, press, srgb}, 3, 3},
        {"sRGB, the press, then collink's link", {srgb, press, argyllLink}, 3, 3},
        {"both links", {lcmsLink, argyllLink}, 3, 3},
    };
    for (const Row& row : rows) {
        Handles handles(row.paths);
        for (const DWORD intent : {DWORD{INTENT_PERCEPTUAL}, DWORD{INTENT_RELATIVE_COLORIMETRIC}}) {
            DWORD intents = intent;
            HTRANSFORM transform = CreateMultiProfileTransform(handles.data(), handles.size(), &intents, 1, 0, 0);
            ExpectLikeLcms2(transform, row.paths, {intent}, false, row.inChannels, row.outChannels,
                            std::string(row.what) + ", intent " + std::to_string(intent));
            if (transform != nullptr) DeleteColorTransform(transform);
        }
    }

    // A link alone has no device profile whose gamut could be checked.
    Handles alone({lcmsLink});
    DWORD intent = INTENT_PERCEPTUAL;
    HTRANSFORM transform = CreateMultiProfileTransform(alone.data(), 1, &intent, 1, 0, 0);
    ASSERT_NE(transform, nullptr);
    COLOR color = zz::Rgb(1, 2, 3);
    BYTE result = 0xEE;
    SetLastError(0);
    EXPECT_FALSE(CheckColors(transform, &color, 1, COLOR_RGB, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // Nor a Lab input: Lab cannot stand for the link's RGB.
    color = zz::IccLab(50, 0, 0);
    SetLastError(0);
    EXPECT_FALSE(TranslateColors(transform, &color, 1, COLOR_Lab, &color, COLOR_CMYK));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(DeleteColorTransform(transform));
}

// davadur refuses what lcms2 cannot join that the library lets through: an
// abstract profile, whose spaces meet themselves, without its A2B0 tag.
TEST_F(DavadurChains, ProfilesLcms2CannotJoinAreRefused) {
    std::vector<uint8_t> bytes = zz::ReadFileBytes(abstract);
    const uint32_t tags = zz::GetBE32(bytes.data() + 128);
    for (uint32_t i = 0; i < tags; ++i) {
        uint8_t* signature = bytes.data() + 132 + 12 * i;
        if (std::string(reinterpret_cast<char*>(signature), 4) == "A2B0") std::memcpy(signature, "zzzz", 4);
    }
    zz::WriteFile(dir / "odd.icc", bytes);
    Handles handles({dir / "odd.icc"});
    DWORD intent = INTENT_PERCEPTUAL;
    SetLastError(0);
    EXPECT_EQ(CreateMultiProfileTransform(handles.data(), 1, &intent, 1, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PROFILE));
}

TEST_F(DavadurChains, AChainKeepsItsProfilesFromCreation) {
    std::vector<std::string> copies;
    for (const std::string& path : {srgb, abstract, press}) {
        copies.push_back(dir / ("copy-" + fs::path(path).filename().string()));
        fs::copy_file(path, copies.back());
    }
    Handles handles(copies);
    DWORD intent = INTENT_PERCEPTUAL;
    HTRANSFORM transform = CreateMultiProfileTransform(handles.data(), handles.size(), &intent, 1, 0, 0);
    ASSERT_NE(transform, nullptr) << GetLastError();
    const std::vector<uint8_t> in = Pixels8(3, 64);
    std::vector<uint8_t> before(64 * 4), after(64 * 4);
    ASSERT_TRUE(TranslateBitmapBits(transform, const_cast<uint8_t*>(in.data()), BM_RGBTRIPLETS, 64, 1, 0, before.data(),
                                    BM_CMYKQUADS, 0, nullptr, 0));
    // The press replaced by sRGB's bytes, the rest deleted.
    fs::remove(copies[0]);
    fs::remove(copies[1]);
    fs::copy_file(srgb, copies[2], fs::copy_options::overwrite_existing);
    ASSERT_TRUE(TranslateBitmapBits(transform, const_cast<uint8_t*>(in.data()), BM_RGBTRIPLETS, 64, 1, 0, after.data(),
                                    BM_CMYKQUADS, 0, nullptr, 0))
        << GetLastError();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(DeleteColorTransform(transform));
}

// Black preservation: the flags through CreateColorTransformA and
// CreateMultiProfileTransform give lcms2's black-preserving intents
// (INTENT_PRESERVE_K_ONLY_* 10-12, INTENT_PRESERVE_K_PLANE_* 13-15) on real
// CMYK pairs; K alone stays K alone with K_ONLY.
TEST_F(DavadurChains, BlackPreservationLikeLcms2OnBothCreationCalls) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string naive = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
    if (fs::exists(naive)) pairs.emplace_back(press, naive);
    const std::string fogra = zz::Fogra39Profile();
    if (!fogra.empty()) {
        pairs.emplace_back(fogra, press);
        pairs.emplace_back(press, fogra);
    }
    ASSERT_FALSE(pairs.empty()) << "no second CMYK profile on this machine";
    struct Flag {
        DWORD flag;
        cmsUInt32Number firstIntent;
    };
    const Flag flags[] = {{ZIZAVAZ_PRESERVE_K_ONLY, INTENT_PRESERVE_K_ONLY_PERCEPTUAL},
                          {ZIZAVAZ_PRESERVE_K_PLANE, INTENT_PRESERVE_K_PLANE_PERCEPTUAL}};
    const zz::IntentPair intents[] = {{LCS_GM_IMAGES, INTENT_PERCEPTUAL},
                                      {LCS_GM_GRAPHICS, INTENT_RELATIVE_COLORIMETRIC}};
    for (const auto& [from, to] : pairs) {
        zz::ProfileHandle dest(zz::OpenProfile(zz::WinPath(to)));
        Handles chain({from, to});
        for (const Flag& f : flags) {
            for (const zz::IntentPair& intent : intents) {
                const std::string what = fs::path(from).filename().string() + " to " +
                                         fs::path(to).filename().string() + ", flag " + std::to_string(f.flag) +
                                         ", intent " + std::to_string(intent.intent);
                const cmsUInt32Number preserving = f.firstIntent + intent.intent;
                LOGCOLORSPACEA cs = zz::FileSpace(zz::WinPath(from), intent.gamutMatch);
                HTRANSFORM two = CreateColorTransformA(&cs, dest.get(), nullptr, f.flag);
                ExpectLikeLcms2(two, {from, to}, {preserving}, false, 4, 4, what + ", two profiles");
                DWORD chainIntent = intent.intent;
                HTRANSFORM multi = CreateMultiProfileTransform(chain.data(), 2, &chainIntent, 1,
                                                               f.flag | ZIZAVAZ_BLACK_POINT_COMPENSATION, 0);
                ExpectLikeLcms2(multi, {from, to}, {preserving}, true, 4, 4, what + ", chain with BPC");

                // With K_ONLY, 0/0/0/k comes out with no C, M or Y.
                std::vector<uint8_t> ramp, out(4 * 6);
                for (int k : {0, 51, 102, 153, 204, 255}) ramp.insert(ramp.end(), {0, 0, 0, static_cast<uint8_t>(k)});
                ASSERT_TRUE(TranslateBitmapBits(two, ramp.data(), BM_CMYKQUADS, 6, 1, 0, out.data(), BM_CMYKQUADS, 0,
                                                nullptr, 0));
                for (size_t p = 0; p < 6 && f.flag == ZIZAVAZ_PRESERVE_K_ONLY; ++p) {
                    EXPECT_EQ(out[4 * p] | out[4 * p + 1] | out[4 * p + 2], 0) << what << ", K " << +ramp[4 * p + 3];
                }
                if (two != nullptr) DeleteColorTransform(two);
                if (multi != nullptr) DeleteColorTransform(multi);
            }
        }
    }
}

// The black flags change nothing where the transform is not CMYK to CMYK;
// both at once are refused by both creation calls.
TEST_F(DavadurChains, BlackFlagsElsewhereChangeNothingAndTogetherAreRefused) {
    zz::ProfileHandle dest(zz::OpenProfile(zz::WinPath(press)));
    Handles chain({srgb, abstract, press});
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
    DWORD intent = INTENT_PERCEPTUAL;
    const std::vector<uint8_t> in = Pixels8(3);
    const DWORD count = static_cast<DWORD>(in.size() / 3);
    std::vector<uint8_t> plain[2];
    for (const DWORD flag : {DWORD{0}, DWORD{ZIZAVAZ_PRESERVE_K_ONLY}, DWORD{ZIZAVAZ_PRESERVE_K_PLANE}}) {
        HTRANSFORM transforms[2] = {CreateColorTransformA(&cs, dest.get(), nullptr, flag),
                                    CreateMultiProfileTransform(chain.data(), chain.size(), &intent, 1, flag, 0)};
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(transforms[i], nullptr) << GetLastError();
            std::vector<uint8_t> out(count * 4);
            ASSERT_TRUE(TranslateBitmapBits(transforms[i], const_cast<uint8_t*>(in.data()), BM_RGBTRIPLETS, count, 1, 0,
                                            out.data(), BM_CMYKQUADS, 0, nullptr, 0));
            if (flag == 0) plain[i] = out;
            EXPECT_EQ(out, plain[i]) << "flag " << flag << (i == 0 ? ", two profiles" : ", chain");
            DeleteColorTransform(transforms[i]);
        }
    }
    const DWORD both = ZIZAVAZ_PRESERVE_K_ONLY | ZIZAVAZ_PRESERVE_K_PLANE;
    SetLastError(0);
    EXPECT_EQ(CreateColorTransformA(&cs, dest.get(), nullptr, both), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(CreateMultiProfileTransform(chain.data(), chain.size(), &intent, 1, both, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
