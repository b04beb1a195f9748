// davadur's row kernels against lcms2 itself: the same profiles through a
// plain lcms2 context and through contexts carrying the plugin (each row
// path), on a full lattice and random pixels, every intent, proofing on and
// off; layouts, the transforms left to lcms2, and one transform shared by
// many threads.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fast_kernels.h"
#include "fast_kernels_rows.h"
#include "lut_rgb_profile.h"

namespace {

#ifndef ZZ_KERNEL_RANDOM_PIXELS
// The build may define this count itself, to make the run shorter or longer. It is paid for 48
// times on each row path in the first test: six shapes, four intents, proofing off and on.
#define ZZ_KERNEL_RANDOM_PIXELS 1000000
#endif
constexpr uint32_t kRandomPixels = ZZ_KERNEL_RANDOM_PIXELS;
// Levels per color channel, so the lattice has 17^3 = 4913 points for RGB and 17^4 = 83521 for
// CMYK; raising it makes the CMYK inputs grow with the fourth power.
constexpr uint32_t kLattice = 17;

// The profiles are read from the system at run time; where one is absent, the null checks in Make
// fail the test. These strings are built at startup in the order written, so kShapes, which copies
// them, has to stay below them.
const std::string kIcc = "/usr/share/color/icc/";
const std::string kSrgb = kIcc + "sRGB.icc";
const std::string kPress = kIcc + "ghostscript/default_cmyk.icc";
const std::string kOtherPress = kIcc + "ghostscript/ps_cmyk.icc";

void Silent(cmsContext, cmsUInt32Number, const char*) {}

// Owns an lcms2 context; a null plugin gives plain lcms2. Declare it before the profiles and
// transforms made in it, so that they are destroyed first and the context last.
struct Context {
    cmsContext ctx;
    // The silent handler belongs to this context alone. With messages dropped, an lcms2 failure
    // shows up only as a null handle, which is why each creation is followed by a null check.
    explicit Context(void* plugin) : ctx(cmsCreateContext(plugin, nullptr)) { cmsSetLogErrorHandlerTHR(ctx, Silent); }
    ~Context() { cmsDeleteContext(ctx); }
};

struct Profile {
    cmsHPROFILE p;
    // A file that cannot be opened leaves p null instead of throwing, so the caller checks p
    // before use.
    Profile(cmsContext ctx, const std::string& path) : p(cmsOpenProfileFromFileTHR(ctx, path.c_str(), "r")) {}
    ~Profile() {
        if (p != nullptr) cmsCloseProfile(p);
    }
};

// Owns one lcms2 transform, null until created. It is handed around by pointer or reference, since
// a copy would delete the same handle a second time.
struct Transform {
    cmsHTRANSFORM x = nullptr;
    ~Transform() {
        if (x != nullptr) cmsDeleteTransform(x);
    }
    // Whether the plugin took the transform over: only its worker has data.
    bool kernel() const { return _cmsGetTransformUserData(static_cast<struct _cmstransform_struct*>(x)) != nullptr; }
};

// One transform as davadur makes them: source to destination, or through
// a simulated target with the same intent for both steps.
struct Route {
    std::string in, out, proof;  // proof empty: none
    cmsUInt32Number inFormat, outFormat, intent, extraFlags;
};

// Fills t->x or records a fatal failure. The ASSERT macros return from this function only, so a
// caller must wrap the call in ASSERT_NO_FATAL_FAILURE or it would go on with a null transform.
// The profiles are closed on return, which is fine because an lcms2 transform does not need them
// once it is created.
void Make(cmsContext ctx, const Route& r, bool withKernelFlags, Transform* t) {
    Profile in(ctx, r.in);
    Profile out(ctx, r.out);
    ASSERT_NE(in.p, nullptr);
    ASSERT_NE(out.p, nullptr);
    // The kernel flags are chosen by intent and go only to the side that carries the plugin; the
    // reference is built with the route's own flags and nothing else.
    const cmsUInt32Number flags = r.extraFlags | (withKernelFlags ? FastKernelFlags(r.intent) : 0);
    if (r.proof.empty()) {
        t->x = cmsCreateTransformTHR(ctx, in.p, r.inFormat, out.p, r.outFormat, r.intent, flags);
    } else {
        Profile proof(ctx, r.proof);
        ASSERT_NE(proof.p, nullptr);
        // lcms2 ignores the proof profile unless the soft-proofing flag is set; without it this
        // would quietly build the plain source-to-destination transform.
        t->x = cmsCreateProofingTransformTHR(ctx, in.p, r.inFormat, out.p, r.outFormat, proof.p, r.intent, r.intent,
                                             flags | cmsFLAGS_SOFTPROOFING);
    }
    ASSERT_NE(t->x, nullptr);
}

// The route through lcms2 alone and through the context with the kernels.
void MakePair(const Context& plain, const Context& withKernels, const Route& r, Transform* ref, Transform* t) {
    // Both steps are checked, so a failed reference stops before the second transform is made. The
    // caller still needs its own ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_NO_FATAL_FAILURE(Make(plain.ctx, r, false, ref));
    ASSERT_NO_FATAL_FAILURE(Make(withKernels.ctx, r, true, t));
}

// T_BYTES yields 0 for lcms2's double formats, so those cannot be used with these size helpers.
uint32_t SampleBytes(cmsUInt32Number format) { return T_BYTES(format); }
// Extra channels count as full samples: TYPE_RGBA_16 gives (3 + 1) * 2 = 8 bytes and TYPE_CMYKA_8
// gives (4 + 1) * 1 = 5.
uint32_t PixelBytes(cmsUInt32Number format) { return (T_CHANNELS(format) + T_EXTRA(format)) * T_BYTES(format); }

// Every point of a kLattice-level lattice over the input channels, then
// random samples.
std::vector<uint8_t> Inputs(cmsUInt32Number format, uint32_t random) {
    const uint32_t channels = T_CHANNELS(format) + T_EXTRA(format);
    const uint32_t bytes = SampleBytes(format);
    const uint32_t maxValue = bytes == 1 ? 255 : 65535;
    uint32_t lattice = 1;
    // Only color channels multiply the number of points; an extra channel widens the pixel without
    // adding any.
    for (uint32_t c = 0; c < T_CHANNELS(format); ++c) lattice *= kLattice;
    std::vector<uint8_t> data(static_cast<size_t>(lattice + random) * channels * bytes);
    // Writes by sample index, not byte index. Words go through memcpy in the machine's own byte
    // order, which is how lcms2 reads formats without the swap-endian flag.
    auto put = [&](size_t sample, uint32_t v) {
        if (bytes == 1) {
            data[sample] = static_cast<uint8_t>(v);
        } else {
            const auto w = static_cast<uint16_t>(v);
            std::memcpy(&data[sample * 2], &w, 2);
        }
    };
    size_t sample = 0;
    // The index is read as a base-17 number, one digit per sample, lowest digit first. For 8-bit
    // RGB, i = 20 has the digits 3, 1, 0 and gives the samples 47, 15, 0.
    for (uint32_t i = 0; i < lattice; ++i) {
        uint32_t rest = i;
        for (uint32_t c = 0; c < channels; ++c, ++sample) {
            // Multiplying before dividing makes the top level land exactly on the maximum: 16 *
            // 255 / 16 = 255, while level 1 truncates to 15. The largest product, 16 * 65535, fits
            // easily in 32 bits.
            put(sample, (rest % kLattice) * maxValue / (kLattice - 1));
            rest /= kLattice;
        }
    }
    // The fixed seed gives the same pixels on each run, so a reported pixel or byte index can be
    // reproduced. The mask keeps the draw uniform because maxValue is all one bits, 0xFF or
    // 0xFFFF.
    std::mt19937 rng(12345);
    for (; sample < data.size() / bytes; ++sample) put(sample, rng() & maxValue);
    return data;
}

std::vector<uint8_t> Translate(const Transform& t, const std::vector<uint8_t>& in, cmsUInt32Number inFormat,
                               cmsUInt32Number outFormat, uint8_t fill = 0) {
    const uint32_t pixels = static_cast<uint32_t>(in.size() / PixelBytes(inFormat));
    std::vector<uint8_t> out(static_cast<size_t>(pixels) * PixelBytes(outFormat), fill);
    cmsDoTransform(t.x, in.data(), out.data(), pixels);
    return out;
}

// Pixels translated one per call (the single-color path) against the same
// pixels of a whole-buffer result: every 61st pixel, lattice corners and
// random ones alike; `fill` is what the rows' output held before. The first
// pixel that differs, or SIZE_MAX.
size_t OnePixelMismatch(const Transform& t, const std::vector<uint8_t>& in, const std::vector<uint8_t>& rows,
                        cmsUInt32Number inFormat, cmsUInt32Number outFormat, uint8_t fill = 0) {
    const size_t inBytes = PixelBytes(inFormat), outBytes = PixelBytes(outFormat);
    // This buffer is reused for each pixel and never refilled. Its extra channels still hold
    // `fill` as long as the transform leaves them alone, so `fill` must be the value the
    // whole-buffer call used, or the comparison below would report them.
    std::vector<uint8_t> one(outBytes, fill);
    // The step of 61 has no common factor with the 17 lattice levels, so the visited pixels run
    // through all levels of the first sample instead of staying on a few.
    for (size_t i = 0; i < in.size() / inBytes; i += 61) {
        cmsDoTransform(t.x, &in[i * inBytes], one.data(), 1);
        if (std::memcmp(one.data(), &rows[i * outBytes], outBytes) != 0) return i;
    }
    return SIZE_MAX;
}

struct Difference {
    uint32_t largest = 0;
    uint64_t nonzero = 0;
    uint64_t samples = 0;
};

// Both buffers must have the same length, as the sample count is taken from `a` alone, and `bytes`
// must be 1 or 2. Words are compared as whole values, so 0x00FF against 0x0100 differs by 1, not
// by 255.
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t bytes) {
    Difference d;
    d.samples = a.size() / bytes;
    for (size_t i = 0; i < d.samples; ++i) {
        uint32_t x = a[i], y = b[i];
        if (bytes == 2) {
            uint16_t u, v;
            std::memcpy(&u, &a[i * 2], 2);
            std::memcpy(&v, &b[i * 2], 2);
            x = u;
            y = v;
        }
        // The smaller value is subtracted from the larger because the type is unsigned: 3 - 5
        // would wrap to a huge number.
        const uint32_t diff = x > y ? x - y : y - x;
        if (diff > d.largest) d.largest = diff;
        if (diff != 0) ++d.nonzero;
    }
    return d;
}

std::vector<KernelPath> AvailablePaths() {
    std::vector<KernelPath> paths;
    for (KernelPath p : {KernelPath::PlainC, KernelPath::Sse2, KernelPath::Avx2, KernelPath::Avx512}) {
        if (KernelPathAvailable(p)) paths.push_back(p);
    }
    return paths;
}

const char* PathName(KernelPath p) {
    switch (p) {
    case KernelPath::Auto:
        return "auto";
    case KernelPath::PlainC:
        return "C";
    case KernelPath::Sse2:
        return "SSE2";
    case KernelPath::Avx2:
        return "AVX2";
    case KernelPath::Avx512:
        return "AVX-512";
    }
    return "?";
}

struct Shape {
    const char* name;
    std::string in, out, proof;
    cmsUInt32Number inFormat, outFormat;
};

// The third profile is used only in the proofing half of the first test. In the CMYK-to-CMYK rows
// it is the destination profile itself.
const Shape kShapes[] = {
    {"RGB8->CMYK8", kSrgb, kPress, kOtherPress, TYPE_RGB_8, TYPE_CMYK_8},
    {"CMYK8->CMYK8", kOtherPress, kPress, kPress, TYPE_CMYK_8, TYPE_CMYK_8},
    {"CMYK8->RGB8", kPress, kSrgb, kOtherPress, TYPE_CMYK_8, TYPE_RGB_8},
    {"RGB16->CMYK16", kSrgb, kPress, kOtherPress, TYPE_RGB_16, TYPE_CMYK_16},
    {"CMYK16->CMYK16", kOtherPress, kPress, kPress, TYPE_CMYK_16, TYPE_CMYK_16},
    {"CMYK16->RGB16", kPress, kSrgb, kOtherPress, TYPE_CMYK_16, TYPE_RGB_16},
};

// lcms2's bytes on every supported shape, intent and proofing mode (the
// four-input rows round each plane as the linked lcms2 does), and the same
// bytes from every row path and from single pixels.
TEST(FastKernels, Lcms2sBytesAndTheSameOnEveryPath) {
    Context plain(nullptr);
    std::printf("%-15s %-6s %-5s %8s %10s %12s\n", "shape", "intent", "proof", "largest", "nonzero", "of samples");
    for (const Shape& shape : kShapes) {
        const auto input = Inputs(shape.inFormat, kRandomPixels);
        for (cmsUInt32Number intent = 0; intent <= INTENT_ABSOLUTE_COLORIMETRIC; ++intent) {
            for (bool proof : {false, true}) {
                SCOPED_TRACE(std::string(shape.name) + " intent " + std::to_string(intent) + (proof ? " proof" : ""));
                const Route route{shape.in, shape.out, proof ? shape.proof : "", shape.inFormat, shape.outFormat,
                                  intent,   0};
                Transform ref;
                ASSERT_NO_FATAL_FAILURE(Make(plain.ctx, route, false, &ref));
                ASSERT_FALSE(ref.kernel());
                const auto expected = Translate(ref, input, shape.inFormat, shape.outFormat);

                std::vector<uint8_t> first;
                for (KernelPath path : AvailablePaths()) {
                    SCOPED_TRACE(PathName(path));
                    Context withKernels(FastKernelPlugin(path));
                    Transform t;
                    ASSERT_NO_FATAL_FAILURE(Make(withKernels.ctx, route, true, &t));
                    ASSERT_TRUE(t.kernel());
                    const auto got = Translate(t, input, shape.inFormat, shape.outFormat);
                    EXPECT_EQ(OnePixelMismatch(t, input, got, shape.inFormat, shape.outFormat), SIZE_MAX);
                    if (first.empty()) {
                        first = got;
                        const Difference d = Compare(expected, got, SampleBytes(shape.outFormat));
                        EXPECT_EQ(d.nonzero, 0u);
                        std::printf("%-15s %-6u %-5s %8u %10llu %12llu\n", shape.name, intent, proof ? "on" : "off",
                                    d.largest, static_cast<unsigned long long>(d.nonzero),
                                    static_cast<unsigned long long>(d.samples));
                    } else {
                        EXPECT_TRUE(got == first) << "differs from the plain C path";
                    }
                }
            }
        }
    }
}

// Channel orders and extra channels as lcms2 reads and writes them, in rows
// and single pixels; the extra channels of the output are left as they were.
TEST(FastKernels, LayoutsMatchLcms2AndLeaveExtraChannelsAlone) {
    struct Case {
        const char* name;
        std::string in, out;
        cmsUInt32Number inFormat, outFormat;
    };
    const Case cases[] = {
        {"BGR to CMYK", kSrgb, kPress, TYPE_BGR_8, TYPE_CMYK_8},
        {"BGRA to KYMC", kSrgb, kPress, TYPE_BGRA_8, TYPE_KYMC_8},
        {"RGBA to CMYK", kSrgb, kPress, TYPE_RGBA_8, TYPE_CMYK_8},
        {"ARGB to CMYK", kSrgb, kPress, TYPE_ARGB_8, TYPE_CMYK_8},
        {"ABGR to CMYKA", kSrgb, kPress, TYPE_ABGR_8, TYPE_CMYKA_8},
        {"rotated CMYK to CMYK", kOtherPress, kPress,
         COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(1) | SWAPFIRST_SH(1), TYPE_KCMY_8},
        {"KYMC to BGRA", kPress, kSrgb, TYPE_KYMC_8, TYPE_BGRA_8},
        {"CMYK to ARGB", kPress, kSrgb, TYPE_CMYK_8, TYPE_ARGB_8},
        {"CMYK to rotated RGB", kPress, kSrgb, TYPE_CMYK_8,
         COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(1) | SWAPFIRST_SH(1)},
        {"RGB words with padding to CMYK words", kSrgb, kPress, TYPE_RGBA_16, TYPE_CMYK_16},
        {"BGR words to KYMC words", kSrgb, kPress, TYPE_BGR_16, TYPE_KYMC_16},
        {"CMYK words to RGB words with padding", kPress, kSrgb, TYPE_CMYK_16, TYPE_RGBA_16},
        {"bytes to words", kSrgb, kPress, TYPE_RGB_8, TYPE_CMYK_16},
        {"Lab bytes to CMYK", kIcc + "ghostscript/lab.icc", kPress, TYPE_Lab_8, TYPE_CMYK_8},
        {"words to bytes", kPress, kSrgb, TYPE_CMYK_16, TYPE_BGR_8},
    };
    Context plain(nullptr);
    Context withKernels(FastKernelPlugin(KernelPath::Auto));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Route route{c.in, c.out, "", c.inFormat, c.outFormat, INTENT_PERCEPTUAL, 0};
        Transform ref;
        Transform t;
        ASSERT_NO_FATAL_FAILURE(MakePair(plain, withKernels, route, &ref, &t));
        ASSERT_TRUE(t.kernel());
        const auto input = Inputs(c.inFormat, 5000);
        const auto expected = Translate(ref, input, c.inFormat, c.outFormat, 0xA5);
        const auto got = Translate(t, input, c.inFormat, c.outFormat, 0xA5);
        EXPECT_EQ(OnePixelMismatch(t, input, got, c.inFormat, c.outFormat, 0xA5), SIZE_MAX);
        EXPECT_EQ(Compare(expected, got, SampleBytes(c.outFormat)).nonzero, 0u);
        // Where lcms2 writes nothing (the extra channels), nothing changed.
        for (size_t i = 0; i < got.size(); ++i) {
            if (expected[i] == 0xA5 && got[i] != 0xA5) {
                ADD_FAILURE() << "byte " << i << " written";
                break;
            }
        }
    }
}

// Rows of every length from 1 to 40 pixels (the AVX-512 rows' two steps of
// sixteen and their tails), each in a buffer of its exact size (the vector
// rows step over several pixels and must read none past the row), the same
// bytes from every path; in place where the output pixel is no longer than
// the input's. Three and four inputs, each output form the rows store on
// their own (whole four-sample pixels, packed three-sample ones) and
// through a copy (extra channels).
TEST(FastKernels, EveryRowLengthTheSameOnEveryPath) {
    const std::string lab = kIcc + "ghostscript/lab.icc";
    const std::string adobe = kIcc + "colord/AdobeRGB1998.icc";
    const cmsUInt32Number rotatedCmyk8 = COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(1) | SWAPFIRST_SH(1);
    const struct {
        const char* name;
        std::string in, out, proof;
        cmsUInt32Number inFormat, outFormat;
        bool inPlace;
    } cases[] = {
        {"RGB to CMYK", kSrgb, kPress, "", TYPE_RGB_8, TYPE_CMYK_8, false},
        {"ARGB to CMYK", kSrgb, kPress, "", TYPE_ARGB_8, TYPE_CMYK_8, false},
        {"RGBA to CMYK, in place", kSrgb, kPress, "", TYPE_RGBA_8, TYPE_CMYK_8, true},
        {"BGR to CMYKA", kSrgb, kPress, "", TYPE_BGR_8, TYPE_CMYKA_8, false},
        {"RGB to CMYK words", kSrgb, kPress, "", TYPE_RGB_8, TYPE_CMYK_16, false},
        {"RGB words to CMYK words", kSrgb, kPress, "", TYPE_RGB_16, TYPE_CMYK_16, false},
        {"RGBA words to CMYK words, in place", kSrgb, kPress, "", TYPE_RGBA_16, TYPE_CMYK_16, true},
        {"BGR words to CMYK", kSrgb, kPress, "", TYPE_BGR_16, TYPE_CMYK_8, false},
        {"ARGB words to CMYK words and one more", kSrgb, kPress, "", TYPE_ARGB_16, TYPE_CMYK_16 | EXTRA_SH(1), false},
        {"Lab to RGB, in place", lab, kSrgb, "", TYPE_Lab_8, TYPE_RGB_8, true},
        {"RGB words to BGR words through a press", kSrgb, adobe, kPress, TYPE_RGB_16, TYPE_BGR_16, false},
        {"Lab to CMYK", lab, kPress, "", TYPE_Lab_8, TYPE_CMYK_8, false},
        {"CMYK to CMYK, in place", kOtherPress, kPress, "", TYPE_CMYK_8, TYPE_CMYK_8, true},
        {"rotated CMYK to KYMC", kOtherPress, kPress, "", rotatedCmyk8, TYPE_KYMC_8, false},
        {"CMYK to RGB, in place", kPress, kSrgb, "", TYPE_CMYK_8, TYPE_RGB_8, true},
        {"KYMC to BGRA", kPress, kSrgb, "", TYPE_KYMC_8, TYPE_BGRA_8, false},
        {"CMYKA to CMYK, in place", kOtherPress, kPress, "", TYPE_CMYKA_8, TYPE_CMYK_8, true},
        {"CMYK words to CMYK words, in place", kOtherPress, kPress, "", TYPE_CMYK_16, TYPE_CMYK_16, true},
        {"KYMC words to CMYK", kOtherPress, kPress, "", TYPE_KYMC_16, TYPE_CMYK_8, false},
        {"CMYK words to RGB words, in place", kPress, kSrgb, "", TYPE_CMYK_16, TYPE_RGB_16, true},
        {"CMYK words to RGB words with padding", kPress, kSrgb, "", TYPE_CMYK_16, TYPE_RGBA_16, false},
        {"ACMYK words to RGB words", kPress, kSrgb, "", TYPE_CMYK_16 | EXTRA_SH(1) | SWAPFIRST_SH(1), TYPE_RGB_16,
         false},
        {"CMYK to RGB words", kPress, kSrgb, "", TYPE_CMYK_8, TYPE_RGB_16, false},
    };
    Context plain(FastKernelPlugin(KernelPath::PlainC));
    for (const auto& c : cases) {
        const Route route{c.in, c.out, c.proof, c.inFormat, c.outFormat, INTENT_PERCEPTUAL, 0};
        Transform want;
        ASSERT_NO_FATAL_FAILURE(Make(plain.ctx, route, true, &want));
        ASSERT_TRUE(want.kernel()) << c.name;
        for (KernelPath path : AvailablePaths()) {
            SCOPED_TRACE(std::string(c.name) + " " + PathName(path));
            Context withKernels(FastKernelPlugin(path));
            Transform t;
            ASSERT_NO_FATAL_FAILURE(Make(withKernels.ctx, route, true, &t));
            for (uint32_t pixels = 1; pixels <= 40; ++pixels) {
                std::vector<uint8_t> in(size_t{pixels} * PixelBytes(c.inFormat));
                std::mt19937 rng(pixels);
                for (uint8_t& b : in) b = static_cast<uint8_t>(rng());
                const auto expected = Translate(want, in, c.inFormat, c.outFormat, 0xA5);
                std::vector<uint8_t> got;
                if (c.inPlace) {
                    got = in;
                    cmsDoTransform(t.x, got.data(), got.data(), pixels);
                    got.resize(expected.size());
                } else {
                    got = Translate(t, in, c.inFormat, c.outFormat, 0xA5);
                }
                EXPECT_TRUE(got == expected) << pixels << " pixels";
            }
        }
    }
}

// What the kernels do not cover stays lcms2's, byte for byte.
TEST(FastKernels, OtherTransformsAreLeftToLcms2) {
    const std::string gray = kIcc + "ghostscript/default_gray.icc";
    const Route routes[] = {
        // RGB to RGB: 16-bit results of a matrix-shaper, one profile to
        // itself (curves alone), a press simulated between two (a CLUT).
        {kSrgb, kIcc + "colord/AdobeRGB1998.icc", "", TYPE_RGB_8, TYPE_RGB_16, INTENT_PERCEPTUAL, 0},
        {kSrgb, kSrgb, "", TYPE_RGB_8, TYPE_RGB_8, INTENT_PERCEPTUAL, 0},
        {kSrgb, kIcc + "colord/AdobeRGB1998.icc", kPress, TYPE_RGB_8, TYPE_RGB_8, INTENT_PERCEPTUAL, 0},
        {kSrgb, kPress, "", TYPE_RGB_FLT, TYPE_CMYK_FLT, INTENT_PERCEPTUAL, 0},
        {kSrgb, kPress, "", TYPE_RGB_8_PLANAR, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0},
        {kSrgb, kPress, "", TYPE_RGB_8, TYPE_CMYK_8_REV, INTENT_PERCEPTUAL, 0},
        {kSrgb, kPress, "", TYPE_RGB_16_SE, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0},
        {kSrgb, kPress, "", TYPE_RGBA_8, TYPE_CMYKA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA},
        {kSrgb, kPress, "", TYPE_RGB_8, TYPE_CMYK_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE},
        {kSrgb, gray, "", TYPE_RGB_8, TYPE_GRAY_8, INTENT_PERCEPTUAL, 0},
        {kSrgb, kIcc + "ghostscript/lab.icc", "", TYPE_RGB_16, TYPE_Lab_16, INTENT_PERCEPTUAL,
         cmsFLAGS_CLUT_POST_LINEARIZATION},
    };
    Context plain(nullptr);
    Context withKernels(FastKernelPlugin(KernelPath::Auto));
    for (const Route& r : routes) {
        SCOPED_TRACE(std::to_string(r.inFormat) + " -> " + std::to_string(r.outFormat));
        Transform ref;
        Transform t;
        ASSERT_NO_FATAL_FAILURE(MakePair(plain, withKernels, r, &ref, &t));
        EXPECT_FALSE(t.kernel());
        const auto input = Inputs(r.inFormat, 2000);
        EXPECT_TRUE(Translate(ref, input, r.inFormat, r.outFormat) == Translate(t, input, r.inFormat, r.outFormat));
    }

    // A gamut check is lcms2's too.
    Profile src(withKernels.ctx, kSrgb);
    Profile press(withKernels.ctx, kPress);
    Transform check;
    check.x = cmsCreateProofingTransformTHR(withKernels.ctx, src.p, TYPE_RGB_8, src.p, TYPE_RGB_8, press.p,
                                            INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_GAMUTCHECK);
    ASSERT_NE(check.x, nullptr);
    EXPECT_FALSE(check.kernel());
}

// One transform evaluated by many threads at once gives each the result it
// gets alone (the kernel is read-only after creation).
TEST(FastKernels, OneTransformSharedByThreads) {
    Context withKernels(FastKernelPlugin(KernelPath::Auto));
    Transform t;
    ASSERT_NO_FATAL_FAILURE(Make(withKernels.ctx,
                                 Route{kSrgb, kPress, "", TYPE_RGB_8, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0}, true, &t));
    ASSERT_TRUE(t.kernel());
    const auto input = Inputs(TYPE_RGB_8, 20000);
    const auto alone = Translate(t, input, TYPE_RGB_8, TYPE_CMYK_8);
    std::vector<std::vector<uint8_t>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = Translate(t, input, TYPE_RGB_8, TYPE_CMYK_8); });
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_TRUE(r == alone);
}

// The four-input rows of the rounding newer lcms2 releases use (the Windows
// build's 2.19.1): the lcms2 here rounds the older way, so no transform
// reaches them. Each vector row against the plain one on a kernel made by
// hand, a grid of random nodes (large differences between neighbours, so
// the sums wrap where they can) with a different size on every axis, 8- and
// 16-bit samples with the axes' ends among them, CMYK and RGB out, rows of
// 1 to 40 pixels.
TEST(FastKernels, FourInputRowsOfTheNewerRoundingAgreeOnEveryPath) {
    const uint32_t points[4] = {9, 17, 5, 33};  // per sample
    std::vector<uint16_t> table(4u * 9 * 17 * 5 * 33);
    std::mt19937 rng(4);
    for (uint16_t& w : table) w = static_cast<uint16_t>(rng());
    FastKernel k{};
    k.inChannels = 4;
    k.table = table.data();
    for (uint32_t s = 0, stride = 4; s < 4; ++s) {
        const uint32_t at = 3 - s;  // the last sample the densest
        k.stride[at] = stride;
        k.domain[at] = points[at] - 1;
        stride *= points[at];
    }
    for (uint32_t s = 0; s < 4; ++s) {
        for (uint32_t v = 0; v < 256; ++v) k.axis[s][v] = LocateWord(v * 257u, k.domain[s], k.stride[s]);
    }
    const uint32_t cells[4] = {1, 2, 3, 0};  // CMYK: the tetrahedron in M, Y, K, the line in C
    std::memcpy(k.cellSamples, cells, sizeof cells);
    const std::pair<KernelPath, KernelRowFn (*)(uint32_t, uint32_t, uint32_t, uint32_t)> paths[] = {
        {KernelPath::Sse2, Sse2Row}, {KernelPath::Avx2, Avx2Row}, {KernelPath::Avx512, Avx512Row}};
    for (uint32_t inBytes : {1u, 2u}) {
        for (uint32_t outChannels : {4u, 3u}) {
            for (uint32_t outBytes : {1u, 2u}) {
                k.outChannels = outChannels;
                k.inPixel = 4 * inBytes;
                k.outPixel = outChannels * outBytes;
                const KernelRowFn plain = PlainRow(4, outChannels, inBytes, outBytes);
                for (const auto& [path, rowOf] : paths) {
                    if (!KernelPathAvailable(path)) continue;
                    SCOPED_TRACE(std::string(PathName(path)) + ": " + std::to_string(inBytes) + "-byte samples in, " +
                                 std::to_string(outChannels) + " of " + std::to_string(outBytes) + " out");
                    const KernelRowFn row = rowOf(4, outChannels, inBytes, outBytes);
                    ASSERT_NE(row, nullptr);
                    for (uint32_t pixels = 1; pixels <= 40; ++pixels) {
                        std::vector<uint8_t> in(size_t{pixels} * k.inPixel);
                        for (uint8_t& b : in) b = rng() % 8 == 0 ? 0xFF : static_cast<uint8_t>(rng());
                        std::vector<uint8_t> want(size_t{pixels} * k.outPixel, 0xA5), got = want;
                        plain(k, in.data(), want.data(), pixels);
                        row(k, in.data(), got.data(), pixels);
                        EXPECT_TRUE(got == want) << pixels << " pixels";
                    }
                }
            }
        }
    }
}

}  // namespace

// Two matrix-shaper profiles, 8-bit RGB to RGB: lcms2's matrix-shaper
// bytes on every 8-bit RGB value (a lattice under the sanitizers), every
// path; profiles with plain and parametric curves, a matrix that swaps
// channels, log curves, wide gamuts that clip.
TEST(FastKernels, MatrixShaperPairsAreLcms2sBytesOnEveryValue) {
    const std::string colord = kIcc + "colord/";
    const struct {
        std::string in, out;
        cmsUInt32Number intent;
    } pairs[] = {
        {kSrgb, colord + "AdobeRGB1998.icc", INTENT_PERCEPTUAL},
        {colord + "AdobeRGB1998.icc", kSrgb, INTENT_RELATIVE_COLORIMETRIC},
        {kSrgb, colord + "ProPhotoRGB.icc", INTENT_ABSOLUTE_COLORIMETRIC},
        {colord + "WideGamutRGB.icc", kSrgb, INTENT_PERCEPTUAL},
        {kSrgb, colord + "SwappedRedAndGreen.icc", INTENT_PERCEPTUAL},
        {kIcc + "CineonLog_M.icc", colord + "Rec709.icc", INTENT_PERCEPTUAL},
        {colord + "ECI-RGBv2.icc", kIcc + "LStar-RGB.icc", INTENT_SATURATION},
        {kIcc + "ghostscript/esrgb.icc", colord + "BestRGB.icc", INTENT_ABSOLUTE_COLORIMETRIC},
    };
    // Every value, or every 5th of each channel with the ends.
    const uint32_t step = kRandomPixels >= 1000000 ? 1 : 5;
    std::vector<uint8_t> input;
    for (uint32_t r = 0; r < 256 + step - 1; r += step) {
        for (uint32_t g = 0; g < 256 + step - 1; g += step) {
            for (uint32_t b = 0; b < 256 + step - 1; b += step) {
                for (uint32_t v : {r, g, b}) input.push_back(static_cast<uint8_t>(v > 255 ? 255 : v));
            }
        }
    }
    Context plain(nullptr);
    for (const auto& pair : pairs) {
        const Route route{pair.in, pair.out, "", TYPE_RGB_8, TYPE_RGB_8, pair.intent, 0};
        Transform ref;
        ASSERT_NO_FATAL_FAILURE(Make(plain.ctx, route, false, &ref));
        const auto expected = Translate(ref, input, TYPE_RGB_8, TYPE_RGB_8);
        for (KernelPath path : AvailablePaths()) {
            SCOPED_TRACE(pair.in + " -> " + pair.out + " intent " + std::to_string(pair.intent) + " " + PathName(path));
            Context withKernels(FastKernelPlugin(path));
            Transform t;
            ASSERT_NO_FATAL_FAILURE(Make(withKernels.ctx, route, true, &t));
            ASSERT_TRUE(t.kernel());
            const auto got = Translate(t, input, TYPE_RGB_8, TYPE_RGB_8);
            const Difference d = Compare(expected, got, 1);
            EXPECT_EQ(d.nonzero, 0u) << "largest difference " << d.largest;
        }
    }
}

// The matrix-shaper rows against lcms2 on rows of every length from 1 to
// 40 in buffers of their exact size, in place and not, in the layouts
// lcms2 packs (the extra channels of the output left as they were), on
// random pixels and on the ends and primaries.
TEST(FastKernels, MatrixShaperRowsOfEveryLengthAndLayout) {
    const struct {
        const char* name;
        cmsUInt32Number inFormat, outFormat;
        bool inPlace;
    } cases[] = {
        {"RGB to RGB", TYPE_RGB_8, TYPE_RGB_8, false},
        {"RGB to RGB, in place", TYPE_RGB_8, TYPE_RGB_8, true},
        {"BGR to RGB", TYPE_BGR_8, TYPE_RGB_8, false},
        {"RGBA to BGRA, in place", TYPE_RGBA_8, TYPE_BGRA_8, true},
        {"ARGB to RGB, in place", TYPE_ARGB_8, TYPE_RGB_8, true},
        {"RGB to ABGR", TYPE_RGB_8, TYPE_ABGR_8, false},
        {"rotated RGB to RGBA", COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(1) | SWAPFIRST_SH(1), TYPE_RGBA_8,
         false},
    };
    const uint8_t edges[][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                {0, 0, 255}, {255, 255, 0},   {0, 255, 255}, {1, 254, 128}};
    const Route route{kSrgb, kIcc + "colord/ProPhotoRGB.icc", "", 0, 0, INTENT_PERCEPTUAL, 0};
    Context plain(nullptr);
    for (const auto& c : cases) {
        Route r = route;
        r.inFormat = c.inFormat;
        r.outFormat = c.outFormat;
        Transform ref;
        ASSERT_NO_FATAL_FAILURE(Make(plain.ctx, r, false, &ref));
        for (KernelPath path : AvailablePaths()) {
            SCOPED_TRACE(std::string(c.name) + " " + PathName(path));
            Context withKernels(FastKernelPlugin(path));
            Transform t;
            ASSERT_NO_FATAL_FAILURE(Make(withKernels.ctx, r, true, &t));
            ASSERT_TRUE(t.kernel());
            const uint32_t inBytes = PixelBytes(c.inFormat);
            for (uint32_t pixels = 1; pixels <= 40; ++pixels) {
                for (bool random : {true, false}) {
                    std::vector<uint8_t> in(size_t{pixels} * inBytes);
                    std::mt19937 rng(pixels);
                    for (uint8_t& b : in) b = static_cast<uint8_t>(rng());
                    // Edges: each pixel's samples (extra ones too) from one
                    // of the rows of `edges`.
                    for (uint32_t i = 0; !random && i < pixels; ++i) {
                        for (uint32_t j = 0; j < inBytes; ++j) in[i * inBytes + j] = edges[(i + pixels) % 8][j % 3];
                    }
                    if (c.inPlace) {
                        std::vector<uint8_t> want = in, got = in;
                        cmsDoTransform(ref.x, want.data(), want.data(), pixels);
                        cmsDoTransform(t.x, got.data(), got.data(), pixels);
                        EXPECT_TRUE(got == want) << pixels << " pixels in place" << (random ? "" : ", edges");
                    } else {
                        EXPECT_TRUE(Translate(t, in, c.inFormat, c.outFormat, 0xA5) ==
                                    Translate(ref, in, c.inFormat, c.outFormat, 0xA5))
                            << pixels << " pixels" << (random ? "" : ", edges");
                    }
                }
            }
        }
    }
}

// 16-bit RGB on every power of two below 4096 and its neighbours, then 33
// even steps, on each channel: the dark, saturated corners.
std::vector<uint8_t> DarkLattice16() {
    std::vector<uint32_t> levels;
    for (uint32_t p = 1; p < 4096; p *= 2) {
        for (uint32_t v : {p - 1, p, p + 1}) levels.push_back(v);
    }
    for (uint32_t i = 0; i <= 32; ++i) levels.push_back(i * 65535 / 32);
    std::vector<uint8_t> input;
    for (uint32_t r : levels) {
        for (uint32_t g : levels) {
            for (uint32_t b : levels) {
                for (uint32_t v : {r, g, b}) {
                    const auto w = static_cast<uint16_t>(v);
                    input.insert(input.end(), reinterpret_cast<const uint8_t*>(&w),
                                 reinterpret_cast<const uint8_t*>(&w) + 2);
                }
            }
        }
    }
    return input;
}

// 16-bit RGB to RGB between matrix-shaper profiles: within 2 steps of
// lcms2 unoptimized on a lattice that reaches the dark, saturated corners
// (every power of two and its neighbours below 4096, then 33 even steps),
// whatever the caller asked (davadur asks for the prelinearized table);
// into sampled output curves (sRGB.icc, Rec709.icc) its very words.
TEST(FastKernels, SixteenBitMatrixShaperPairsAreWithinTwoStepsOfUnoptimized) {
    const std::string colord = kIcc + "colord/";
    const struct {
        std::string in, out;
        cmsUInt32Number intent, flags;
        uint32_t steps;
    } pairs[] = {
        {colord + "AdobeRGB1998.icc", colord + "ProPhotoRGB.icc", INTENT_PERCEPTUAL, 0, 2},
        {colord + "ProPhotoRGB.icc", colord + "AdobeRGB1998.icc", INTENT_RELATIVE_COLORIMETRIC,
         cmsFLAGS_CLUT_PRE_LINEARIZATION, 2},
        {kSrgb, colord + "AdobeRGB1998.icc", INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_CLUT_PRE_LINEARIZATION, 2},
        {colord + "WideGamutRGB.icc", colord + "AppleRGB.icc", INTENT_ABSOLUTE_COLORIMETRIC, 0, 2},
        {colord + "ProPhotoRGB.icc", kSrgb, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_CLUT_PRE_LINEARIZATION, 0},
        {kSrgb, colord + "Rec709.icc", INTENT_PERCEPTUAL, 0, 0},
        {colord + "Rec709.icc", kSrgb, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION, 0},
    };
    const std::vector<uint8_t> input = DarkLattice16();
    Context plain(nullptr);
    Context withKernels(FastKernelPlugin(KernelPath::Auto));
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.in + " -> " + pair.out);
        Transform exact;
        ASSERT_NO_FATAL_FAILURE(
            Make(plain.ctx, Route{pair.in, pair.out, "", TYPE_RGB_16, TYPE_RGB_16, pair.intent, cmsFLAGS_NOOPTIMIZE},
                 false, &exact));
        Transform t;
        ASSERT_NO_FATAL_FAILURE(Make(withKernels.ctx,
                                     Route{pair.in, pair.out, "", TYPE_RGB_16, TYPE_RGB_16, pair.intent, pair.flags},
                                     true, &t));
        ASSERT_TRUE(t.kernel());
        const Difference d = Compare(Translate(exact, input, TYPE_RGB_16, TYPE_RGB_16),
                                     Translate(t, input, TYPE_RGB_16, TYPE_RGB_16), 2);
        std::printf("16-bit %s -> %s: largest %u steps, %llu of %llu samples off\n", pair.in.c_str(), pair.out.c_str(),
                    d.largest, static_cast<unsigned long long>(d.nonzero), static_cast<unsigned long long>(d.samples));
        EXPECT_LE(d.largest, pair.steps);
    }
}

// The 16-bit rows on every path and every length (AVX2's eight-pixel steps
// and the plain rest), in the caller's layouts, in place too: the same words
// as the plain row's, which are within the pair's steps of lcms2 unoptimized
// in that layout, extra channels left as they were. Edge words drive the
// output curves off their tables (negative, above 1, below 2^-16, 0).
TEST(FastKernels, SixteenBitShaperRowsOfEveryLengthAndLayout) {
    const std::string colord = kIcc + "colord/";
    const struct {
        std::string in, out;
        uint32_t steps;
    } routes[] = {
        {colord + "ProPhotoRGB.icc", colord + "AdobeRGB1998.icc", 2},  // parametric output curves
        {colord + "ProPhotoRGB.icc", kSrgb, 0},                        // sampled
        {kSrgb, colord + "Rec709.icc", 0},                             // curves alone
    };
    const struct {
        const char* name;
        cmsUInt32Number inFormat, outFormat;
        bool inPlace;
    } layouts[] = {
        {"RGB to RGB", TYPE_RGB_16, TYPE_RGB_16, false},
        {"BGR to RGB, in place", TYPE_BGR_16, TYPE_RGB_16, true},
        {"RGBA to BGRA, in place", TYPE_RGBA_16, TYPE_BGRA_16, true},
        {"ARGB to RGB", TYPE_ARGB_16, TYPE_RGB_16, false},
        {"RGB to ABGR", TYPE_RGB_16, TYPE_ABGR_16, false},
    };
    const uint16_t edges[] = {0, 65535, 1, 2, 255, 4096, 65534, 32768};
    Context plain(nullptr);
    for (const auto& route : routes) {
        for (const auto& l : layouts) {
            SCOPED_TRACE(route.in + " -> " + route.out + ", " + l.name);
            const Route r{route.in, route.out, "", l.inFormat, l.outFormat, INTENT_RELATIVE_COLORIMETRIC, 0};
            Route exactRoute = r;
            exactRoute.extraFlags = cmsFLAGS_NOOPTIMIZE;
            Transform exact;
            ASSERT_NO_FATAL_FAILURE(Make(plain.ctx, exactRoute, false, &exact));
            const uint32_t inBytes = PixelBytes(l.inFormat);
            std::vector<Transform> kernels(AvailablePaths().size());
            std::vector<std::unique_ptr<Context>> contexts;
            for (size_t i = 0; i < kernels.size(); ++i) {
                contexts.push_back(std::make_unique<Context>(FastKernelPlugin(AvailablePaths()[i])));
                ASSERT_NO_FATAL_FAILURE(Make(contexts.back()->ctx, r, true, &kernels[i]));
                ASSERT_TRUE(kernels[i].kernel()) << PathName(AvailablePaths()[i]);
            }
            for (uint32_t pixels = 1; pixels <= 27; ++pixels) {
                std::vector<uint8_t> in(size_t{pixels} * inBytes);
                std::mt19937 rng(pixels);
                for (size_t i = 0; i < in.size() / 2; ++i) {
                    const uint16_t w = (rng() & 1) != 0 ? edges[rng() % 8] : static_cast<uint16_t>(rng());
                    std::memcpy(&in[i * 2], &w, 2);
                }
                const auto want = Translate(exact, in, l.inFormat, l.outFormat, 0xA5);
                const auto first = Translate(kernels[0], in, l.inFormat, l.outFormat, 0xA5);
                EXPECT_LE(Compare(want, first, 2).largest, route.steps) << pixels << " pixels";
                for (size_t i = 0; i < kernels.size(); ++i) {
                    SCOPED_TRACE(PathName(AvailablePaths()[i]));
                    if (l.inPlace) {
                        std::vector<uint8_t> got = in;
                        cmsDoTransform(kernels[i].x, got.data(), got.data(), pixels);
                        std::vector<uint8_t> again = in;
                        cmsDoTransform(kernels[0].x, again.data(), again.data(), pixels);
                        EXPECT_TRUE(got == again) << pixels << " pixels in place";
                    }
                    EXPECT_TRUE(Translate(kernels[i], in, l.inFormat, l.outFormat, 0xA5) == first)
                        << pixels << " pixels";
                }
            }
        }
    }
}

// Chains of matrix-shaper profiles, each middle one twice (into it, then
// out of it: its output curves, then its input curves, between the
// matrices), as davadur builds them for CreateMultiProfileTransform: within 2 steps of lcms2 unoptimized on the
// dark lattice; sampled curves all along (sRGB.icc, Rec709.icc) its very
// words. The widest row gives the plain row's words.
TEST(FastKernels, SixteenBitMatrixShaperChainsAreWithinTwoStepsOfUnoptimized) {
    const std::string colord = kIcc + "colord/";
    const struct {
        std::vector<std::string> profiles;
        uint32_t steps;
    } chains[] = {
        {{kSrgb, colord + "AdobeRGB1998.icc", colord + "AdobeRGB1998.icc", colord + "ProPhotoRGB.icc"}, 2},
        {{colord + "AdobeRGB1998.icc", kSrgb, kSrgb, colord + "Rec709.icc"}, 2},
        {{colord + "Rec709.icc", kSrgb, kSrgb, colord + "Rec709.icc"}, 0},
        {{colord + "ProPhotoRGB.icc", colord + "AdobeRGB1998.icc", colord + "AdobeRGB1998.icc", kSrgb, kSrgb,
          colord + "WideGamutRGB.icc"},
         2},
    };
    const std::vector<uint8_t> input = DarkLattice16();
    Context plain(nullptr);
    Context withKernels(FastKernelPlugin(KernelPath::Auto));
    Context plainC(FastKernelPlugin(KernelPath::PlainC));
    for (const auto& chain : chains) {
        std::string name;
        for (const std::string& p : chain.profiles) name += p.substr(p.find_last_of('/') + 1) + " ";
        SCOPED_TRACE(name);
        const auto make = [&](cmsContext ctx, cmsUInt32Number flags, Transform* t) {
            std::vector<cmsHPROFILE> handles;
            for (const std::string& p : chain.profiles)
                handles.push_back(cmsOpenProfileFromFileTHR(ctx, p.c_str(), "r"));
            t->x = cmsCreateMultiprofileTransformTHR(ctx, handles.data(), static_cast<cmsUInt32Number>(handles.size()),
                                                     TYPE_RGB_16, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, flags);
            for (cmsHPROFILE h : handles) cmsCloseProfile(h);
        };
        Transform exact, t, plainRows;
        make(plain.ctx, cmsFLAGS_NOOPTIMIZE, &exact);
        make(withKernels.ctx, cmsFLAGS_CLUT_PRE_LINEARIZATION, &t);
        make(plainC.ctx, 0, &plainRows);
        ASSERT_TRUE(exact.x != nullptr && t.x != nullptr && plainRows.x != nullptr);
        ASSERT_TRUE(t.kernel());
        const auto got = Translate(t, input, TYPE_RGB_16, TYPE_RGB_16);
        EXPECT_TRUE(got == Translate(plainRows, input, TYPE_RGB_16, TYPE_RGB_16)) << "the plain row's words";
        const Difference d = Compare(Translate(exact, input, TYPE_RGB_16, TYPE_RGB_16), got, 2);
        std::printf("16-bit chain %s: largest %u steps, %llu of %llu samples off\n", name.c_str(), d.largest,
                    static_cast<unsigned long long>(d.nonzero), static_cast<unsigned long long>(d.samples));
        EXPECT_LE(d.largest, chain.steps);
    }
}

// 16-bit RGB to RGB with a LUT profile on either side (lut_rgb_profile.h),
// the prelinearized table asked for, as davadur asks: lcms2's own words on
// the dark lattice and random colors, every intent; and how far those are
// from lcms2 unoptimized.
TEST(FastKernels, SixteenBitLutPairsAreLcms2sPrelinearizedWords) {
    const std::string lut = zz::LutRgbProfile();
    ASSERT_FALSE(lut.empty());
    const std::string colord = kIcc + "colord/";
    const struct {
        std::string in, out;
        cmsUInt32Number intent;
        uint32_t steps;  // from lcms2 unoptimized, as measured
    } pairs[] = {
        {lut, colord + "AdobeRGB1998.icc", INTENT_RELATIVE_COLORIMETRIC, 1600},
        {lut, kSrgb, INTENT_PERCEPTUAL, 5450},
        {kSrgb, lut, INTENT_RELATIVE_COLORIMETRIC, 1260},
        {colord + "ProPhotoRGB.icc", lut, INTENT_ABSOLUTE_COLORIMETRIC, 5870},
        {lut, lut, INTENT_SATURATION, 2750},
    };
    std::vector<uint8_t> input = DarkLattice16();
    std::mt19937 rng(16);
    for (uint32_t i = 0; i < 100000; ++i) {
        const auto w = static_cast<uint16_t>(rng());
        input.insert(input.end(), reinterpret_cast<const uint8_t*>(&w), reinterpret_cast<const uint8_t*>(&w) + 2);
    }
    Context plain(nullptr);
    Context withKernels(FastKernelPlugin(KernelPath::Auto));
    {
        for (const auto& pair : pairs) {
            SCOPED_TRACE(pair.in + " -> " + pair.out);
            const Route r{
                pair.in, pair.out, "", TYPE_RGB_16, TYPE_RGB_16, pair.intent, cmsFLAGS_CLUT_PRE_LINEARIZATION};
            Transform ref, t;
            ASSERT_NO_FATAL_FAILURE(MakePair(plain, withKernels, r, &ref, &t));
            ASSERT_TRUE(t.kernel());
            const auto got = Translate(t, input, TYPE_RGB_16, TYPE_RGB_16);
            EXPECT_TRUE(got == Translate(ref, input, TYPE_RGB_16, TYPE_RGB_16));
            Route exactRoute = r;
            exactRoute.extraFlags = cmsFLAGS_NOOPTIMIZE;
            Transform exact;
            ASSERT_NO_FATAL_FAILURE(Make(plain.ctx, exactRoute, false, &exact));
            const Difference d = Compare(Translate(exact, input, TYPE_RGB_16, TYPE_RGB_16), got, 2);
            std::printf("16-bit LUT %s -> %s: largest %u steps, %llu of %llu samples off\n", pair.in.c_str(),
                        pair.out.c_str(), d.largest, static_cast<unsigned long long>(d.nonzero),
                        static_cast<unsigned long long>(d.samples));
            EXPECT_LE(d.largest, pair.steps);
        }
    }
}

// The prelinearized rows on every path and length 1-40 (AVX2's eight-pixel
// steps and the rest) in the caller's layouts, in place too: lcms2's prelinearized words in that layout, extra channels
// left as they were, on random and edge words (0, 65535, the grid's nodes).
TEST(FastKernels, SixteenBitLutRowsOfEveryLengthAndLayout) {
    const std::string lut = zz::LutRgbProfile();
    ASSERT_FALSE(lut.empty());
    const struct {
        const char* name;
        cmsUInt32Number inFormat, outFormat;
        bool inPlace;
    } layouts[] = {
        {"RGB to RGB", TYPE_RGB_16, TYPE_RGB_16, false},
        {"BGR to RGB, in place", TYPE_BGR_16, TYPE_RGB_16, true},
        {"RGBA to BGRA, in place", TYPE_RGBA_16, TYPE_BGRA_16, true},
        {"ARGB to RGB", TYPE_ARGB_16, TYPE_RGB_16, false},
        {"RGB to ABGR", TYPE_RGB_16, TYPE_ABGR_16, false},
    };
    const uint16_t edges[] = {0, 65535, 1, 2048, 4096, 65534, 32768, 30720};
    Context plain(nullptr);
    for (KernelPath path : AvailablePaths()) {
        Context withKernels(FastKernelPlugin(path));
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(l.name) + ", " + PathName(path));
            const Route r{lut, kSrgb, "", l.inFormat, l.outFormat, INTENT_PERCEPTUAL, cmsFLAGS_CLUT_PRE_LINEARIZATION};
            Transform ref, t;
            ASSERT_NO_FATAL_FAILURE(MakePair(plain, withKernels, r, &ref, &t));
            ASSERT_TRUE(t.kernel());
            const uint32_t inBytes = PixelBytes(l.inFormat);
            for (uint32_t pixels = 1; pixels <= 40; ++pixels) {
                std::vector<uint8_t> in(size_t{pixels} * inBytes);
                std::mt19937 rng(pixels);
                for (size_t i = 0; i < in.size() / 2; ++i) {
                    const uint16_t w = (rng() & 1) != 0 ? edges[rng() % 8] : static_cast<uint16_t>(rng());
                    std::memcpy(&in[i * 2], &w, 2);
                }
                if (l.inPlace) {
                    std::vector<uint8_t> want = in, got = in;
                    cmsDoTransform(ref.x, want.data(), want.data(), pixels);
                    cmsDoTransform(t.x, got.data(), got.data(), pixels);
                    EXPECT_TRUE(got == want) << pixels << " pixels in place";
                }
                EXPECT_TRUE(Translate(t, in, l.inFormat, l.outFormat, 0xA5) ==
                            Translate(ref, in, l.inFormat, l.outFormat, 0xA5))
                    << pixels << " pixels";
            }
        }
    }
}
