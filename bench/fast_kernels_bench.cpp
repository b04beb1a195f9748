// davadur's row kernels against lcms2's own cmsDoTransform, side by side on
// the same profiles and image, one core: BM_Lcms2/<shape> and
// BM_Kernels/<shape>/<path>, and both in turn in one benchmark,
// BM_SideBySide/<shape>, with their ratio. Before timing, each kernel's output is checked
// against lcms2's (the same bytes) and the run is refused otherwise.
// BM_Bitmap16MP/*: a 16-megapixel RGB to CMYK bitmap through the library's
// TranslateBitmapBits (davadur with its kernels and whatever threads it
// uses) against lcms2 alone on one thread; run it pinned to the cores it
// may use (taskset -c 0-7).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fast_kernels.h"
#include "zizavaz.h"
#include "zz_test_support.h"

namespace {

// Times lcms2 transforms with and without the kernel plugin, and a large bitmap through the
// exports. A Shape names a profile pair and its pixel formats, Image makes matching pixels, and
// Run opens the profiles and owns the resulting transform; Time joins the three for one benchmark.
// Registrar registers a benchmark for each shape and usable path during static initialization. It
// reads kShapes, which is built from kIcc, so these definitions have to stay in this order.
const std::string kIcc = "/usr/share/color/icc/";

// Each format must fit the color space of its profile, as Image and Run size their buffers from
// the format alone.
struct Shape {
    const char* name;
    std::string in, out;
    cmsUInt32Number inFormat, outFormat;
};

const Shape kShapes[] = {
    {"RGB8_CMYK8", kIcc + "sRGB.icc", kIcc + "ghostscript/default_cmyk.icc", TYPE_RGB_8, TYPE_CMYK_8},
    {"CMYK8_CMYK8", kIcc + "ghostscript/ps_cmyk.icc", kIcc + "ghostscript/default_cmyk.icc", TYPE_CMYK_8, TYPE_CMYK_8},
    {"CMYK8_RGB8", kIcc + "ghostscript/default_cmyk.icc", kIcc + "sRGB.icc", TYPE_CMYK_8, TYPE_RGB_8},
    {"RGB16_CMYK16", kIcc + "sRGB.icc", kIcc + "ghostscript/default_cmyk.icc", TYPE_RGB_16, TYPE_CMYK_16},
    {"CMYK16_CMYK16", kIcc + "ghostscript/ps_cmyk.icc", kIcc + "ghostscript/default_cmyk.icc", TYPE_CMYK_16,
     TYPE_CMYK_16},
    {"CMYK16_RGB16", kIcc + "ghostscript/default_cmyk.icc", kIcc + "sRGB.icc", TYPE_CMYK_16, TYPE_RGB_16},
    // Two matrix-shaper profiles: lcms2's matrix-shaper, in the kernels'
    // rows or lcms2's.
    {"RGB8_RGB8", kIcc + "sRGB.icc", kIcc + "colord/AdobeRGB1998.icc", TYPE_RGB_8, TYPE_RGB_8},
};

constexpr uint32_t kSide = 1024;  // a 1-megapixel image

// TYPE_RGB_8 gives (3 + 0) * 1 = 3 bytes and TYPE_CMYK_16 gives (4 + 0) * 2 = 8.
uint32_t PixelBytes(cmsUInt32Number f) { return (T_CHANNELS(f) + T_EXTRA(f)) * T_BYTES(f); }

// A photo-like image: smooth gradients with noise, so that neighbours
// differ (lcms2 reuses the previous pixel's result when they do not).
std::vector<uint8_t> Image(cmsUInt32Number format) {
    const uint32_t channels = T_CHANNELS(format);
    const uint32_t bytes = T_BYTES(format);
    std::vector<uint8_t> data(static_cast<size_t>(kSide) * kSide * PixelBytes(format));
    uint32_t noise = 1;
    size_t at = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                // A fixed seed and arithmetic modulo 2^32 make the same image on each call, so
                // runs are comparable.
                noise = noise * 1103515245u + 12345u;
                const uint32_t base = (c % 2 == 0 ? x : y) * 65535u / kSide;
                // Even channels rise along x and odd ones along y, with ten bits of noise scaled
                // by the channel number. The mask lets bright values wrap: at x = 1023 channel 0
                // has a base of 65471, and noise of 1023 takes it to 66494, which becomes 958.
                const uint32_t v = (base + ((noise >> 16) & 0x3FF) * (c + 1)) & 0xFFFF;
                if (bytes == 1) {
                    data[at++] = static_cast<uint8_t>(v >> 8);
                } else {
                    const auto w = static_cast<uint16_t>(v);
                    // The words are stored in the machine's own byte order, which lcms2's 16-bit
                    // formats expect.
                    std::memcpy(&data[at], &w, 2);
                    at += 2;
                }
            }
        }
    }
    return data;
}

// Owns a context and a transform and frees both, so keep it as a local and do not copy it. A null
// `plugin` gives plain lcms2; xform stays null if a profile cannot be opened or the transform
// cannot be made, and callers test for that.
struct Run {
    cmsContext ctx = nullptr;
    cmsHTRANSFORM xform = nullptr;
    Run(const Shape& s, void* plugin) {
        // The plugin belongs to this context only, so a Run with kernels and a plain one can exist
        // side by side in Time.
        ctx = cmsCreateContext(plugin, nullptr);
        cmsHPROFILE in = cmsOpenProfileFromFileTHR(ctx, s.in.c_str(), "r");
        cmsHPROFILE out = cmsOpenProfileFromFileTHR(ctx, s.out.c_str(), "r");
        if (in != nullptr && out != nullptr) {
            // Both kinds of Run take their flags from FastKernelFlags; with different flags lcms2
            // could build another pipeline, and the outputs would no longer be comparable byte for
            // byte.
            xform = cmsCreateTransformTHR(ctx, in, s.inFormat, out, s.outFormat, INTENT_PERCEPTUAL,
                                          FastKernelFlags(INTENT_PERCEPTUAL));
        }
        // The finished transform no longer needs the profiles.
        if (in != nullptr) cmsCloseProfile(in);
        if (out != nullptr) cmsCloseProfile(out);
    }
    ~Run() {
        // The transform was allocated in the context, so it has to go first.
        if (xform != nullptr) cmsDeleteTransform(xform);
        cmsDeleteContext(ctx);
    }
    // Needs a transform that exists and an image of kSide x kSide pixels in the shape's input
    // format, as Image makes it.
    std::vector<uint8_t> Translate(const Shape& s, const std::vector<uint8_t>& image) const {
        std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * PixelBytes(s.outFormat));
        cmsDoTransform(xform, image.data(), out.data(), kSide * kSide);
        return out;
    }
};

// The library's built-in sRGB is not sRGB.icc byte for byte: its results
// may be a step from those of lcms2 on the file.
bool WithinOneStep(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if ((a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]) > 1) return false;
    }
    return true;
}

void Time(benchmark::State& state, const Shape& s, void* plugin) {
    const auto image = Image(s.inFormat);
    Run run(s, plugin);
    if (run.xform == nullptr) return state.SkipWithError("no transform");
    // The check runs before the loop, so its cost stays out of the timing. Plain lcms2 is itself
    // the reference and skips it.
    if (plugin != nullptr) {
        Run reference(s, nullptr);
        if (reference.Translate(s, image) != run.Translate(s, image)) {
            return state.SkipWithError("output differs from lcms2's");
        }
    }
    std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * PixelBytes(s.outFormat));
    for (auto _ : state) {
        cmsDoTransform(run.xform, image.data(), out.data(), kSide * kSide);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// lcms2 and the kernels (the path the plugin picks) in the same run, one
// image each in turn, after their outputs are compared: the real time of
// each a pass and the kernels' time over lcms2's (kernels_per_lcms2).
void SideBySide(benchmark::State& state, const Shape& s) {
    const auto image = Image(s.inFormat);
    Run lcms2(s, nullptr);
    Run kernels(s, FastKernelPlugin(KernelPath::Auto));
    if (lcms2.xform == nullptr || kernels.xform == nullptr) return state.SkipWithError("no transform");
    if (lcms2.Translate(s, image) != kernels.Translate(s, image)) {
        return state.SkipWithError("output differs from lcms2's");
    }
    std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * PixelBytes(s.outFormat));
    std::chrono::duration<double> lcms2Time{0}, kernelTime{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        cmsDoTransform(lcms2.xform, image.data(), out.data(), kSide * kSide);
        const auto t1 = std::chrono::steady_clock::now();
        cmsDoTransform(kernels.xform, image.data(), out.data(), kSide * kSide);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        lcms2Time += t1 - t0;
        kernelTime += t2 - t1;
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["lcms2_ms"] = lcms2Time.count() * 1e3 / passes;
    state.counters["kernels_ms"] = kernelTime.count() * 1e3 / passes;
    state.counters["kernels_per_lcms2"] = kernelTime.count() / lcms2Time.count();
}

constexpr DWORD kBigSide = 4096;  // 16 megapixels

std::vector<uint8_t> BigRgbImage() {
    std::vector<uint8_t> src(static_cast<size_t>(3) * kBigSide * kBigSide);
    uint32_t noise = 7;
    for (size_t i = 0; i < src.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        // i / 3 % kBigSide is the column, so a row climbs from 0 to 4095 * 255 / 4096 = 254 in all
        // three channels, plus noise of 0 to 15. The cast wraps: 254 + 15 = 269 is stored as 13.
        src[i] = static_cast<uint8_t>((i / 3 % kBigSide) * 255 / kBigSide + ((noise >> 16) & 15));
    }
    return src;
}

void BM_Bitmap16MP_Lcms2OneThread(benchmark::State& state) {
    const auto src = BigRgbImage();
    std::vector<uint8_t> dst(static_cast<size_t>(4) * kBigSide * kBigSide);
    Run run(kShapes[0], nullptr);
    if (run.xform == nullptr) return state.SkipWithError("no transform");
    for (auto _ : state) {
        cmsDoTransform(run.xform, src.data(), dst.data(), kBigSide * kBigSide);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kBigSide * kBigSide);
}
// Wall time rather than the calling thread's CPU time, so that this row compares with the one
// below, whose work may be spread over threads.
BENCHMARK(BM_Bitmap16MP_Lcms2OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bitmap16MP_TranslateBitmapBits(benchmark::State& state) {
    const auto src = BigRgbImage();
    std::vector<uint8_t> dst(static_cast<size_t>(4) * kBigSide * kBigSide);
    HPROFILE profile = zz::OpenProfile("default_cmyk.icc");
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
    HTRANSFORM transform = profile != nullptr ? CreateColorTransformA(&cs, profile, nullptr, 0) : nullptr;
    if (transform == nullptr) {
        if (profile != nullptr) CloseColorProfile(profile);
        return state.SkipWithError("no transform");
    }
    // The same pixels as lcms2 alone gives (BM_RGBTRIPLETS is B, G, R).
    {
        std::vector<uint8_t> bgr(src.size());
        for (size_t i = 0; i < src.size(); i += 3) {
            // Only the check needs red and blue exchanged, to give both sides the same colors. The
            // timed loop passes src as it is, since its output is not compared.
            bgr[i] = src[i + 2];
            bgr[i + 1] = src[i + 1];
            bgr[i + 2] = src[i];
        }
        Run reference(kShapes[0], nullptr);
        std::vector<uint8_t> expected(dst.size());
        cmsDoTransform(reference.xform, src.data(), expected.data(), kBigSide * kBigSide);
        TranslateBitmapBits(transform, bgr.data(), BM_RGBTRIPLETS, kBigSide, kBigSide, 0, dst.data(), BM_CMYKQUADS, 0,
                            nullptr, 0);
        // There is no return here: after SkipWithError the loop below runs no iteration, and
        // control still reaches the calls that release the transform and the profile.
        if (!WithinOneStep(expected, dst)) state.SkipWithError("output differs from lcms2's");
    }
    for (auto _ : state) {
        TranslateBitmapBits(transform, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, kBigSide, kBigSide, 0,
                            dst.data(), BM_CMYKQUADS, 0, nullptr, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kBigSide * kBigSide);
    DeleteColorTransform(transform);
    CloseColorProfile(profile);
}
BENCHMARK(BM_Bitmap16MP_TranslateBitmapBits)->Unit(benchmark::kMillisecond)->UseRealTime();

const struct Registrar {
    Registrar() {
        const std::pair<KernelPath, const char*> paths[] = {{KernelPath::PlainC, "C"},
                                                            {KernelPath::Sse2, "SSE2"},
                                                            {KernelPath::Avx2, "AVX2"},
                                                            {KernelPath::Avx512, "AVX512"}};
        for (const Shape& s : kShapes) {
            benchmark::RegisterBenchmark((std::string("BM_Lcms2/") + s.name).c_str(), [&s](benchmark::State& st) {
                Time(st, s, nullptr);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("BM_SideBySide/") + s.name).c_str(), [&s](benchmark::State& st) {
                SideBySide(st, s);
            })->Unit(benchmark::kMillisecond);
            for (const auto& [path, name] : paths) {
                if (!KernelPathAvailable(path)) continue;
                void* plugin = FastKernelPlugin(path);
                benchmark::RegisterBenchmark((std::string("BM_Kernels/") + s.name + "/" + name).c_str(),
                                             [&s, plugin](benchmark::State& st) { Time(st, s, plugin); })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
} gRegistrar;

}  // namespace
