// ZIZAVAZ (through its exports, davadur as the module) next to Debian's
// lcms2 doing the same work on the same profiles, in one process. Each pair
// is named .../zizavaz and .../lcms2; the ratio is the first time over the
// second. Each pair checks once that both give the same bytes.
//
// Thread scaling: run the bitmap and color-array pairs with
// ZIZAVAZ_THREADS=1, 2, 4 and 8. The color-array pairs give lcms2 as many
// threads, each on its own band of the array, from the benchmark itself.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <malloc.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lut_rgb_profile.h"

namespace {

std::string PressPath() { return std::string(ZZ_SYSTEM32_DIR) + "/color/default_cmyk.icc"; }

struct Lcms {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE press = cmsOpenProfileFromFile(PressPath().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ~Lcms() {
        cmsCloseProfile(srgb);
        cmsCloseProfile(press);
        cmsCloseProfile(lab);
    }
};

using Zizavaz = zzb::PressTransform;
using zzb::Pixels;

constexpr DWORD kSide = 4096;

void Bitmap_zizavaz(benchmark::State& state) {
    Zizavaz z;
    Lcms l;
    const std::vector<uint8_t> src = Pixels(size_t{kSide} * kSide);
    std::vector<uint8_t> dst(size_t{4} * kSide * kSide);
    // BM_RGBTRIPLETS hold blue first.
    cmsHTRANSFORM ref = cmsCreateTransform(l.srgb, TYPE_BGR_8, l.press, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> want(dst.size());
    cmsDoTransform(ref, src.data(), want.data(), kSide * kSide);
    cmsDeleteTransform(ref);
    TranslateBitmapBits(z.transform, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, kSide, kSide, 0, dst.data(),
                        BM_CMYKQUADS, 0, nullptr, 0);
    if (dst != want) return state.SkipWithError("output differs from lcms2");
    for (auto _ : state) {
        TranslateBitmapBits(z.transform, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, kSide, kSide, 0, dst.data(),
                            BM_CMYKQUADS, 0, nullptr, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(Bitmap_zizavaz)->Name("Bitmap4096/zizavaz")->Unit(benchmark::kMillisecond)->UseRealTime();

void Bitmap_lcms2(benchmark::State& state) {
    Lcms l;
    const std::vector<uint8_t> src = Pixels(size_t{kSide} * kSide);
    std::vector<uint8_t> dst(size_t{4} * kSide * kSide);
    cmsHTRANSFORM xform = cmsCreateTransform(l.srgb, TYPE_BGR_8, l.press, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    for (auto _ : state) {
        cmsDoTransform(xform, src.data(), dst.data(), kSide * kSide);
        benchmark::DoNotOptimize(dst.data());
    }
    cmsDeleteTransform(xform);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(Bitmap_lcms2)->Name("Bitmap4096/lcms2")->Unit(benchmark::kMillisecond)->UseRealTime();

// 16-bit RGB from sRGB into Adobe RGB (or sRGB.icc), 1024 x 1024 BM_16b_RGB
// pixels: lcms2's default table, the prelinearized one that davadur asks for
// 16-bit RGB into RGB, and davadur's rows of the two matrix-shapers that it
// takes instead (the zizavaz row checks once that it is within 2 steps of
// lcms2 unoptimized); from a LUT profile, the prelinearized table in
// davadur's rows (the zizavaz row checks for lcms2's prelinearized words).
constexpr DWORD kSide16 = 1024;

std::string AdobeRgbPath() { return "/usr/share/color/icc/colord/AdobeRGB1998.icc"; }

std::vector<uint16_t> Pixels16(size_t count) {
    std::vector<uint16_t> words(3 * count);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 40503u + (i >> 9) * 977u);
    return words;
}

// A photo-like kSide16 x kSide16 image: smooth gradients with noise, so
// that neighbours differ and colors repeat in the caches as a photo's do.
std::vector<uint16_t> Photo16() {
    std::vector<uint16_t> words(size_t{3} * kSide16 * kSide16);
    uint32_t noise = 1;
    size_t at = 0;
    for (uint32_t y = 0; y < kSide16; ++y) {
        for (uint32_t x = 0; x < kSide16; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                noise = noise * 1103515245u + 12345u;
                const uint32_t base = (c % 2 == 0 ? x : y) * 65535u / kSide16;
                words[at++] = static_cast<uint16_t>((base + ((noise >> 16) & 0x3FF) * (c + 1)) & 0xFFFF);
            }
        }
    }
    return words;
}

// The 16-bit RGB benchmarks' cases: built-in sRGB (or a source profile)
// into a profile whose output curves are parametric (Adobe RGB) or sampled
// (Debian's sRGB.icc), on scattered colors or a photo-like image. ProPhoto
// into Adobe RGB takes many colors out of the destination's gamut, where its
// curves are met outside 0..1.
struct Rgb16Case {
    const char* dest;
    bool photo;
    const char* source = nullptr;  // NULL: built-in sRGB
    // The source is the LUT profile of tests/support/lut_rgb_profile.h, and
    // the zizavaz row checks for lcms2's prelinearized words.
    bool lut = false;
};
constexpr Rgb16Case kAdobeScattered{"/usr/share/color/icc/colord/AdobeRGB1998.icc", false};
constexpr Rgb16Case kAdobePhoto{"/usr/share/color/icc/colord/AdobeRGB1998.icc", true};
constexpr Rgb16Case kSrgbIccScattered{"/usr/share/color/icc/sRGB.icc", false};
constexpr Rgb16Case kProPhotoAdobeScattered{"/usr/share/color/icc/colord/AdobeRGB1998.icc", false,
                                            "/usr/share/color/icc/colord/ProPhotoRGB.icc"};
constexpr Rgb16Case kLutAdobeScattered{"/usr/share/color/icc/colord/AdobeRGB1998.icc", false, nullptr, true};
constexpr Rgb16Case kLutAdobePhoto{"/usr/share/color/icc/colord/AdobeRGB1998.icc", true, nullptr, true};

const char* Rgb16SourcePath(const Rgb16Case& c) {
    static const std::string lut = zz::LutRgbProfile();
    return c.lut ? lut.c_str() : c.source;
}

LOGCOLORSPACEA Rgb16Source(const Rgb16Case& c) {
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_GRAPHICS);
    if (Rgb16SourcePath(c) != nullptr) {
        const std::string name = zz::WinPath(Rgb16SourcePath(c));
        std::memcpy(cs.lcsFilename, name.c_str(), std::min(name.size(), sizeof cs.lcsFilename - 1));
    }
    return cs;
}

cmsHPROFILE Rgb16SourceProfile(const Rgb16Case& c) {
    return Rgb16SourcePath(c) == nullptr ? cmsCreate_sRGBProfile() : cmsOpenProfileFromFile(Rgb16SourcePath(c), "r");
}

void Bitmap16_zizavaz(benchmark::State& state, Rgb16Case c) {
    HPROFILE adobe = zz::OpenProfile(zz::WinPath(c.dest));
    if (adobe == nullptr) return state.SkipWithError("no destination profile");
    LOGCOLORSPACEA cs = Rgb16Source(c);
    HTRANSFORM t = CreateColorTransformA(&cs, adobe, nullptr, 0);
    const std::vector<uint16_t> src = c.photo ? Photo16() : Pixels16(size_t{kSide16} * kSide16);
    std::vector<uint16_t> dst(src.size());
    cmsHPROFILE srgb = Rgb16SourceProfile(c);
    cmsHPROFILE to = cmsOpenProfileFromFile(c.dest, "r");
    cmsHTRANSFORM ref = cmsCreateTransform(srgb, TYPE_RGB_16, to, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                           c.lut ? cmsFLAGS_CLUT_PRE_LINEARIZATION : cmsFLAGS_NOOPTIMIZE);
    std::vector<uint16_t> want(dst.size());
    cmsDoTransform(ref, src.data(), want.data(), kSide16 * kSide16);
    cmsDeleteTransform(ref);
    cmsCloseProfile(srgb);
    cmsCloseProfile(to);
    TranslateBitmapBits(t, const_cast<uint16_t*>(src.data()), BM_16b_RGB, kSide16, kSide16, 0, dst.data(), BM_16b_RGB,
                        0, nullptr, 0);
    if (c.lut && dst != want) state.SkipWithError("output differs from lcms2 prelinearized");
    for (size_t i = 0; !c.lut && i < dst.size(); ++i) {
        if (std::abs(int{dst[i]} - int{want[i]}) > 2) {
            state.SkipWithError("more than 2 steps from lcms2 unoptimized");
            break;
        }
    }
    for (auto _ : state) {
        TranslateBitmapBits(t, const_cast<uint16_t*>(src.data()), BM_16b_RGB, kSide16, kSide16, 0, dst.data(),
                            BM_16b_RGB, 0, nullptr, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide16 * kSide16);
    DeleteColorTransform(t);
    CloseColorProfile(adobe);
}

void Bitmap16(benchmark::State& state, Rgb16Case c, cmsUInt32Number flags) {
    cmsHPROFILE srgb = Rgb16SourceProfile(c);
    cmsHPROFILE to = cmsOpenProfileFromFile(c.dest, "r");
    cmsHTRANSFORM xform = cmsCreateTransform(srgb, TYPE_RGB_16, to, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, flags);
    const std::vector<uint16_t> src = c.photo ? Photo16() : Pixels16(size_t{kSide16} * kSide16);
    std::vector<uint16_t> dst(src.size());
    for (auto _ : state) {
        cmsDoTransform(xform, src.data(), dst.data(), kSide16 * kSide16);
        benchmark::DoNotOptimize(dst.data());
    }
    cmsDeleteTransform(xform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(to);
    state.SetItemsProcessed(state.iterations() * kSide16 * kSide16);
}
void Bitmap16_lcms2(benchmark::State& state, Rgb16Case c) { Bitmap16(state, c, 0); }
void Bitmap16Prelinearized_lcms2(benchmark::State& state, Rgb16Case c) {
    Bitmap16(state, c, cmsFLAGS_CLUT_PRE_LINEARIZATION);
}
#define ZZ_RGB16_BENCHMARKS(name, c)                                                                                \
    BENCHMARK_CAPTURE(Bitmap16_zizavaz, name, c)                                                                    \
        ->Name(#name "/zizavaz")                                                                                    \
        ->Unit(benchmark::kMillisecond)                                                                             \
        ->UseRealTime();                                                                                            \
    BENCHMARK_CAPTURE(Bitmap16_lcms2, name, c)->Name(#name "/lcms2")->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(Bitmap16Prelinearized_lcms2, name, c)                                                         \
        ->Name(#name "/lcms2-prelinearized")                                                                        \
        ->Unit(benchmark::kMillisecond)                                                                             \
        ->UseRealTime()
ZZ_RGB16_BENCHMARKS(Bitmap16Rgb1024, kAdobeScattered);
ZZ_RGB16_BENCHMARKS(Bitmap16RgbPhoto1024, kAdobePhoto);
ZZ_RGB16_BENCHMARKS(Bitmap16RgbSrgbIcc1024, kSrgbIccScattered);
ZZ_RGB16_BENCHMARKS(Bitmap16RgbProPhotoAdobe1024, kProPhotoAdobeScattered);
ZZ_RGB16_BENCHMARKS(Bitmap16RgbLutAdobe1024, kLutAdobeScattered);
ZZ_RGB16_BENCHMARKS(Bitmap16RgbLutAdobePhoto1024, kLutAdobePhoto);

// 8-bit RGB from sRGB into Adobe RGB, 4096 x 4096 BM_RGBTRIPLETS pixels:
// lcms2's matrix-shaper, in davadur's rows through the library and in
// lcms2's own on one thread (the zizavaz row checks once for the same bytes).
void Bitmap8Rgb_zizavaz(benchmark::State& state) {
    HPROFILE adobe = zz::OpenProfile(zz::WinPath(AdobeRgbPath()));
    if (adobe == nullptr) return state.SkipWithError("no Adobe RGB profile");
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_GRAPHICS);
    HTRANSFORM t = CreateColorTransformA(&cs, adobe, nullptr, 0);
    const std::vector<uint8_t> src = Pixels(size_t{kSide} * kSide);
    std::vector<uint8_t> dst(src.size());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE to = cmsOpenProfileFromFile(AdobeRgbPath().c_str(), "r");
    cmsHTRANSFORM ref = cmsCreateTransform(srgb, TYPE_BGR_8, to, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<uint8_t> want(dst.size());
    cmsDoTransform(ref, src.data(), want.data(), kSide * kSide);
    cmsDeleteTransform(ref);
    cmsCloseProfile(srgb);
    cmsCloseProfile(to);
    TranslateBitmapBits(t, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, kSide, kSide, 0, dst.data(),
                        BM_RGBTRIPLETS, 0, nullptr, 0);
    if (dst != want) state.SkipWithError("output differs from lcms2");
    for (auto _ : state) {
        TranslateBitmapBits(t, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, kSide, kSide, 0, dst.data(),
                            BM_RGBTRIPLETS, 0, nullptr, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    DeleteColorTransform(t);
    CloseColorProfile(adobe);
}
BENCHMARK(Bitmap8Rgb_zizavaz)->Name("Bitmap8Rgb4096/zizavaz")->Unit(benchmark::kMillisecond)->UseRealTime();

void Bitmap8Rgb_lcms2(benchmark::State& state) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE to = cmsOpenProfileFromFile(AdobeRgbPath().c_str(), "r");
    cmsHTRANSFORM xform = cmsCreateTransform(srgb, TYPE_BGR_8, to, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const std::vector<uint8_t> src = Pixels(size_t{kSide} * kSide);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        cmsDoTransform(xform, src.data(), dst.data(), kSide * kSide);
        benchmark::DoNotOptimize(dst.data());
    }
    cmsDeleteTransform(xform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(to);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(Bitmap8Rgb_lcms2)->Name("Bitmap8Rgb4096/lcms2")->Unit(benchmark::kMillisecond)->UseRealTime();

// The threads the module splits work over, by its own rule: ZIZAVAZ_THREADS
// when it is 1 to 8, else the core count, at most 8.
unsigned ModuleThreads() {
    const char* text = std::getenv("ZIZAVAZ_THREADS");
    if (text != nullptr && text[0] >= '1' && text[0] <= '8' && text[1] == '\0') {
        return static_cast<unsigned>(text[0] - '0');
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// `count` items through `xform` in `threads` equal bands, one thread each
// (the caller's thread takes the first).
void InBands(cmsHTRANSFORM xform, const COLOR* in, COLOR* out, size_t count, unsigned threads) {
    std::vector<std::thread> others;
    const size_t band = (count + threads - 1) / threads;
    for (unsigned i = 1; i < threads; ++i) {
        const size_t first = std::min(count, band * i);
        const size_t n = std::min(band, count - first);
        others.emplace_back([=] { cmsDoTransform(xform, in + first, out + first, static_cast<cmsUInt32Number>(n)); });
    }
    cmsDoTransform(xform, in, out, static_cast<cmsUInt32Number>(std::min(band, count)));
    for (std::thread& t : others) t.join();
}

// 16-bit colors of a 4096 x 4096 image in COLORs (three or four words, the
// rest zero), scrambled so that neighbours differ.
std::vector<COLOR> ImageColors(unsigned channels) {
    std::vector<COLOR> colors(size_t{kSide} * kSide);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < colors.size(); ++i) {
        WORD words[4] = {};
        for (unsigned c = 0; c < channels; ++c) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // A gradient across the image with noise on it.
            words[c] = static_cast<WORD>(((c % 2 == 0 ? i % kSide : i / kSide) << 4) + (x >> 22));
        }
        std::memcpy(&colors[i], words, sizeof words);
    }
    return colors;
}

std::string CmykSourcePath() { return "/usr/share/color/icc/ghostscript/ps_cmyk.icc"; }

// TranslateColors on the 16 million colors of a 4096 x 4096 image, RGB16 or
// CMYK16 (ps_cmyk.icc) to the press profile's CMYK16, against lcms2 on the
// same colors in as many bands as the module has threads.
struct ColorsCase {
    bool cmyk;
    LOGCOLORSPACEA Space() const {
        LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
        if (cmyk) {
            const std::string name = zz::WinPath(CmykSourcePath());
            cs.lcsCSType = 0x434D594B;  // 'CMYK': a profile named by lcsFilename
            std::memcpy(cs.lcsFilename, name.c_str(), std::min(name.size(), sizeof cs.lcsFilename - 1));
        }
        return cs;
    }
    cmsHTRANSFORM Lcms2(const Lcms& l) const {
        // A COLOR's words, then padding, as the module reads them.
        cmsHPROFILE source = cmyk ? cmsOpenProfileFromFile(CmykSourcePath().c_str(), "r") : l.srgb;
        cmsHTRANSFORM xform = cmsCreateTransform(source, cmyk ? TYPE_CMYK_16 : TYPE_RGB_16 | EXTRA_SH(1), l.press,
                                                 TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        if (cmyk) cmsCloseProfile(source);
        return xform;
    }
};

void Colors_zizavaz(benchmark::State& state, ColorsCase c) {
    Lcms l;
    HPROFILE press = zz::OpenProfile("default_cmyk.icc");
    LOGCOLORSPACEA cs = c.Space();
    HTRANSFORM t = CreateColorTransformA(&cs, press, nullptr, 0);
    if (t == nullptr) {
        CloseColorProfile(press);
        return state.SkipWithError("no transform");
    }
    const COLORTYPE type = c.cmyk ? COLOR_CMYK : COLOR_RGB;
    const std::vector<COLOR> src = ImageColors(c.cmyk ? 4 : 3);
    std::vector<COLOR> dst(src.size());
    {
        std::vector<COLOR> want(src.size());
        cmsHTRANSFORM ref = c.Lcms2(l);
        cmsDoTransform(ref, src.data(), want.data(), static_cast<cmsUInt32Number>(src.size()));
        cmsDeleteTransform(ref);
        TranslateColors(t, const_cast<COLOR*>(src.data()), static_cast<DWORD>(src.size()), type, dst.data(),
                        COLOR_CMYK);
        if (std::memcmp(dst.data(), want.data(), dst.size() * sizeof(COLOR)) != 0) {
            state.SkipWithError("output differs from lcms2");
        }
    }
    for (auto _ : state) {
        TranslateColors(t, const_cast<COLOR*>(src.data()), static_cast<DWORD>(src.size()), type, dst.data(),
                        COLOR_CMYK);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.size()));
    state.counters["threads"] = ModuleThreads();
    DeleteColorTransform(t);
    CloseColorProfile(press);
}

void Colors_lcms2(benchmark::State& state, ColorsCase c) {
    Lcms l;
    cmsHTRANSFORM xform = c.Lcms2(l);
    const std::vector<COLOR> src = ImageColors(c.cmyk ? 4 : 3);
    std::vector<COLOR> dst(src.size());
    const unsigned threads = ModuleThreads();
    for (auto _ : state) {
        InBands(xform, src.data(), dst.data(), src.size(), threads);
        benchmark::DoNotOptimize(dst.data());
    }
    cmsDeleteTransform(xform);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.size()));
    state.counters["threads"] = threads;
}
BENCHMARK_CAPTURE(Colors_zizavaz, rgb, ColorsCase{false})
    ->Name("Colors16_RGB_CMYK_4096/zizavaz")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Colors_lcms2, rgb, ColorsCase{false})
    ->Name("Colors16_RGB_CMYK_4096/lcms2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Colors_zizavaz, cmyk, ColorsCase{true})
    ->Name("Colors16_CMYK_CMYK_4096/zizavaz")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Colors_lcms2, cmyk, ColorsCase{true})
    ->Name("Colors16_CMYK_CMYK_4096/lcms2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A later creation on the same profiles, its first 64x64 bitmap, deletion;
// lcms2: open the two profiles from their files, create, transform, delete.
void CreateUseDelete_zizavaz(benchmark::State& state) {
    HPROFILE press = zz::OpenProfile("default_cmyk.icc");
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
    const std::vector<uint8_t> src = Pixels(64 * 64);
    std::vector<uint8_t> dst(4 * 64 * 64);
    {
        Zizavaz warm;  // the first creation, outside the timing
        TranslateBitmapBits(warm.transform, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, 64, 64, 0, dst.data(),
                            BM_CMYKQUADS, 0, nullptr, 0);
    }
    for (auto _ : state) {
        HTRANSFORM t = CreateColorTransformA(&cs, press, nullptr, 0);
        if (t == nullptr) return state.SkipWithError("no transform");
        TranslateBitmapBits(t, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, 64, 64, 0, dst.data(), BM_CMYKQUADS, 0,
                            nullptr, 0);
        DeleteColorTransform(t);
    }
    CloseColorProfile(press);
}
BENCHMARK(CreateUseDelete_zizavaz)->Name("LaterCreateBitmapDelete/zizavaz")->Unit(benchmark::kMicrosecond);

void CreateUseDelete_lcms2(benchmark::State& state) {
    const std::vector<uint8_t> src = Pixels(64 * 64);
    std::vector<uint8_t> dst(4 * 64 * 64);
    for (auto _ : state) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE press = cmsOpenProfileFromFile(PressPath().c_str(), "r");
        cmsHTRANSFORM xform = cmsCreateTransform(srgb, TYPE_BGR_8, press, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        cmsDoTransform(xform, src.data(), dst.data(), 64 * 64);
        cmsDeleteTransform(xform);
        cmsCloseProfile(press);
        cmsCloseProfile(srgb);
    }
}
BENCHMARK(CreateUseDelete_lcms2)->Name("LaterCreateBitmapDelete/lcms2")->Unit(benchmark::kMicrosecond);

// The first creation on profiles no transform was made from (a fresh
// intent each time would be shared too; a fresh copy of the file is not),
// then `use(transform)`.
template <typename Use>
void TimeFirstCreation(benchmark::State& state, Use use) {
    zz::TempDir dir;
    std::vector<uint8_t> bytes = zz::ReadFileBytes(PressPath());
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
    // Counted for the process: a repetition, or another benchmark, must not
    // meet contents an earlier one entered in the shared table.
    static uint32_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New contents each time: a changed byte in the description's padding.
        std::memcpy(&bytes[bytes.size() - 4], &++n, 4);
        const std::string path = dir / ("p" + std::to_string(n) + ".icc");
        zz::WriteFile(path, bytes);
        const std::string name = zz::WinPath(path);
        HPROFILE press = zz::OpenProfile(name);
        state.ResumeTiming();
        HTRANSFORM t = CreateColorTransformA(&cs, press, nullptr, 0);
        if (t == nullptr) return state.SkipWithError("no transform");
        use(t);
        DeleteColorTransform(t);
        state.PauseTiming();
        CloseColorProfile(press);
        state.ResumeTiming();
    }
}

void FirstCreateBitmapDelete_zizavaz(benchmark::State& state) {
    const std::vector<uint8_t> src = Pixels(64 * 64);
    std::vector<uint8_t> dst(4 * 64 * 64);
    TimeFirstCreation(state, [&](HTRANSFORM t) {
        TranslateBitmapBits(t, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, 64, 64, 0, dst.data(), BM_CMYKQUADS, 0,
                            nullptr, 0);
    });
}
BENCHMARK(FirstCreateBitmapDelete_zizavaz)->Name("FirstCreateBitmapDelete/zizavaz")->Unit(benchmark::kMicrosecond);

// What a gamut check costs a transform: creation alone (davadur builds no
// gamut pipeline there), and creation with a first CheckColors of one
// color, which builds the three transforms of the check. The difference is
// what every creation would pay if the check were built with it.
void FirstCreateDelete_zizavaz(benchmark::State& state) {
    TimeFirstCreation(state, [](HTRANSFORM) {});
}
BENCHMARK(FirstCreateDelete_zizavaz)->Name("FirstCreateDelete/zizavaz")->Unit(benchmark::kMicrosecond);

void FirstCreateCheckDelete_zizavaz(benchmark::State& state) {
    COLOR color;
    std::memset(&color, 0, sizeof color);
    color.rgb = RGBCOLOR{0, 0xFFFF, 0};
    TimeFirstCreation(state, [&](HTRANSFORM t) {
        BYTE result = 0;
        CheckColors(t, &color, 1, COLOR_RGB, &result);
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(FirstCreateCheckDelete_zizavaz)->Name("FirstCreateCheckDelete/zizavaz")->Unit(benchmark::kMicrosecond);

// lcms2's own gamut check pipeline for the same pair, created and deleted.
void GamutCheckCreate_lcms2(benchmark::State& state) {
    Lcms l;
    for (auto _ : state) {
        cmsHTRANSFORM xform = cmsCreateProofingTransform(l.srgb, TYPE_RGB_16, l.lab, TYPE_Lab_16, l.press,
                                                         INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC,
                                                         cmsFLAGS_GAMUTCHECK | cmsFLAGS_NOCACHE);
        if (xform == nullptr) return state.SkipWithError("no transform");
        cmsDeleteTransform(xform);
    }
}
BENCHMARK(GamutCheckCreate_lcms2)->Name("GamutCheckCreate/lcms2")->Unit(benchmark::kMicrosecond);

// One color per call.
void OneColor_zizavaz(benchmark::State& state) {
    Zizavaz z;
    COLOR in;
    std::memset(&in, 0, sizeof in);
    in.rgb = RGBCOLOR{0x2000, 0x8000, 0xC000};
    COLOR out;
    for (auto _ : state) {
        TranslateColors(z.transform, &in, 1, COLOR_RGB, &out, COLOR_CMYK);
        benchmark::DoNotOptimize(&out);
    }
}
BENCHMARK(OneColor_zizavaz)->Name("TranslateColors1/zizavaz");

void OneColor_lcms2(benchmark::State& state) {
    Lcms l;
    cmsHTRANSFORM xform = cmsCreateTransform(l.srgb, TYPE_RGB_16, l.press, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
    const cmsUInt16Number in[3] = {0x2000, 0x8000, 0xC000};
    cmsUInt16Number out[4];
    for (auto _ : state) {
        cmsDoTransform(xform, in, out, 1);
        benchmark::DoNotOptimize(out);
    }
    cmsDeleteTransform(xform);
}
BENCHMARK(OneColor_lcms2)->Name("TranslateColors1/lcms2");

// 1024 colors never asked before: one module call each.
void Lab2CmykMiss_zizavaz(benchmark::State& state) {
    Zizavaz z;
    zzb::TimeFreshLabColors(state, [&](COLOR* in, COLOR* out, DWORD count) {
        TranslateLab2Cmyk(z.transform, in, count, COLOR_Lab, out, COLOR_CMYK);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(Lab2CmykMiss_zizavaz)->Name("Lab2CmykAllDistinct/zizavaz");

void Lab2CmykMiss_lcms2(benchmark::State& state) {
    Lcms l;
    // A COLOR's Lab words, then padding, as the module reads them.
    cmsHTRANSFORM xform = cmsCreateTransform(l.lab, TYPE_Lab_16 | EXTRA_SH(1), l.press, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                             0);
    zzb::TimeFreshLabColors(state, [&](COLOR* in, COLOR* out, DWORD count) {
        cmsDoTransform(xform, in, out, count);
        benchmark::DoNotOptimize(out);
    });
    cmsDeleteTransform(xform);
}
BENCHMARK(Lab2CmykMiss_lcms2)->Name("Lab2CmykAllDistinct/lcms2");

// lcms2's table asked one color a call, as TranslateLab2Cmyk asks the
// module for each color it has not seen.
void Lab2CmykMissPerColor_lcms2(benchmark::State& state) {
    Lcms l;
    cmsHTRANSFORM xform = cmsCreateTransform(l.lab, TYPE_Lab_16 | EXTRA_SH(1), l.press, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                             0);
    zzb::TimeFreshLabColors(state, [&](COLOR* in, COLOR* out, DWORD count) {
        for (DWORD i = 0; i < count; ++i) cmsDoTransform(xform, &in[i], &out[i], 1);
        benchmark::DoNotOptimize(out);
    });
    cmsDeleteTransform(xform);
}
BENCHMARK(Lab2CmykMissPerColor_lcms2)->Name("Lab2CmykAllDistinct/lcms2-per-color");

// The arithmetic davadur gives 16-bit Lab: lcms2 without its table. Checks
// once that both give the same bytes.
void Lab2CmykMissExact_lcms2(benchmark::State& state) {
    Lcms l;
    cmsHTRANSFORM xform = cmsCreateTransform(l.lab, TYPE_Lab_16 | EXTRA_SH(1), l.press, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOOPTIMIZE);
    {
        Zizavaz z;
        std::vector<COLOR> in(1024);
        uint32_t next = 1;
        zzb::NextLabColors(in, &next);
        std::vector<COLOR> ours(in.size());
        std::vector<COLOR> theirs(in.size());
        TranslateLab2Cmyk(z.transform, in.data(), static_cast<DWORD>(in.size()), COLOR_Lab, ours.data(), COLOR_CMYK);
        cmsDoTransform(xform, in.data(), theirs.data(), static_cast<cmsUInt32Number>(in.size()));
        for (size_t i = 0; i < in.size(); ++i) {
            if (std::memcmp(&ours[i].cmyk, &theirs[i].cmyk, sizeof(CMYKCOLOR)) != 0) {
                cmsDeleteTransform(xform);
                return state.SkipWithError("output differs from lcms2 unoptimized");
            }
        }
    }
    zzb::TimeFreshLabColors(state, [&](COLOR* in, COLOR* out, DWORD count) {
        cmsDoTransform(xform, in, out, count);
        benchmark::DoNotOptimize(out);
    });
    cmsDeleteTransform(xform);
}
BENCHMARK(Lab2CmykMissExact_lcms2)->Name("Lab2CmykAllDistinct/lcms2-unoptimized");

// The same 1024 fresh colors in one TranslateColors call, 16-bit Lab to
// CMYK: one module call, one lcms2 row. Checks once that the bytes are
// lcms2 unoptimized's.
void LabColors_zizavaz(benchmark::State& state) {
    Zizavaz z;
    Lcms l;
    cmsHTRANSFORM exact = cmsCreateTransform(l.lab, TYPE_Lab_16 | EXTRA_SH(1), l.press, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOOPTIMIZE);
    std::vector<COLOR> in(1024);
    uint32_t next = 1;
    zzb::NextLabColors(in, &next);
    std::vector<COLOR> ours(in.size());
    std::vector<COLOR> theirs(in.size());
    TranslateColors(z.transform, in.data(), static_cast<DWORD>(in.size()), COLOR_Lab, ours.data(), COLOR_CMYK);
    cmsDoTransform(exact, in.data(), theirs.data(), static_cast<cmsUInt32Number>(in.size()));
    cmsDeleteTransform(exact);
    for (size_t i = 0; i < in.size(); ++i) {
        if (std::memcmp(&ours[i].cmyk, &theirs[i].cmyk, sizeof(CMYKCOLOR)) != 0) {
            return state.SkipWithError("output differs from lcms2 unoptimized");
        }
    }
    zzb::TimeFreshLabColors(state, [&](COLOR* colors, COLOR* out, DWORD count) {
        TranslateColors(z.transform, colors, count, COLOR_Lab, out, COLOR_CMYK);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(LabColors_zizavaz)->Name("LabColorsAllDistinct/zizavaz");

// lcms2 itself on the same colors: its default table, and unoptimized.
void LabColors(benchmark::State& state, cmsUInt32Number flags) {
    Lcms l;
    cmsHTRANSFORM xform = cmsCreateTransform(l.lab, TYPE_Lab_16 | EXTRA_SH(1), l.press, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                             flags);
    zzb::TimeFreshLabColors(state, [&](COLOR* in, COLOR* out, DWORD count) {
        cmsDoTransform(xform, in, out, count);
        benchmark::DoNotOptimize(out);
    });
    cmsDeleteTransform(xform);
}
void LabColors_lcms2(benchmark::State& state) { LabColors(state, 0); }
void LabColorsExact_lcms2(benchmark::State& state) { LabColors(state, cmsFLAGS_NOOPTIMIZE); }
BENCHMARK(LabColors_lcms2)->Name("LabColorsAllDistinct/lcms2");
BENCHMARK(LabColorsExact_lcms2)->Name("LabColorsAllDistinct/lcms2-unoptimized");

// A stream of 65536 Lab colors drawn from 500 with Zipf's law (s = 1), as a
// page's repeated colors come: ZIZAVAZ answers repeats from its cache;
// lcms2 transforms the whole stream in one batch.
std::vector<COLOR> ZipfStream() {
    constexpr int kColors = 500;
    constexpr size_t kStream = 65536;
    std::vector<double> cumulative(kColors);
    double sum = 0;
    for (int k = 0; k < kColors; ++k) cumulative[k] = sum += 1.0 / (k + 1);
    std::vector<COLOR> stream(kStream);
    uint64_t x = 88172645463325252ull;
    for (COLOR& c : stream) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double u = static_cast<double>(x >> 11) / 9007199254740992.0 * sum;
        const int k = static_cast<int>(std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin());
        c = zzb::LabColor(static_cast<uint32_t>(k) + 1);
    }
    return stream;
}

void Zipf_zizavaz(benchmark::State& state) {
    const std::vector<COLOR> stream = ZipfStream();
    std::vector<COLOR> out(stream.size());
    for (auto _ : state) {
        state.PauseTiming();
        auto* z = new Zizavaz;  // a cold cache each time
        // The module's first use of the transform (building what it needs)
        // is not part of the stream.
        COLOR first = zzb::LabColor(0);
        COLOR ignored;
        TranslateLab2Cmyk(z->transform, &first, 1, COLOR_Lab, &ignored, COLOR_CMYK);
        state.ResumeTiming();
        TranslateLab2Cmyk(z->transform, const_cast<COLOR*>(stream.data()), static_cast<DWORD>(stream.size()), COLOR_Lab,
                          out.data(), COLOR_CMYK);
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        delete z;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(Zipf_zizavaz)->Name("Lab2CmykZipf500/zizavaz")->Unit(benchmark::kMicrosecond);

void Zipf(benchmark::State& state, cmsUInt32Number flags) {
    Lcms l;
    cmsHTRANSFORM xform = cmsCreateTransform(l.lab, TYPE_Lab_16 | EXTRA_SH(1), l.press, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                             flags);
    const std::vector<COLOR> stream = ZipfStream();
    std::vector<COLOR> out(stream.size());
    for (auto _ : state) {
        cmsDoTransform(xform, stream.data(), out.data(), static_cast<cmsUInt32Number>(stream.size()));
        benchmark::DoNotOptimize(out.data());
    }
    cmsDeleteTransform(xform);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
void Zipf_lcms2(benchmark::State& state) { Zipf(state, 0); }
void ZipfExact_lcms2(benchmark::State& state) { Zipf(state, cmsFLAGS_NOOPTIMIZE); }
BENCHMARK(Zipf_lcms2)->Name("Lab2CmykZipf500/lcms2")->Unit(benchmark::kMicrosecond);
BENCHMARK(ZipfExact_lcms2)->Name("Lab2CmykZipf500/lcms2-unoptimized")->Unit(benchmark::kMicrosecond);

// Memory: the heap's own count of bytes in use (glibc's mallinfo2), before
// and after, per transform. ZIZAVAZ: the first transform on contents no
// transform was made from, then 16 more on the same contents (sharing what
// the first built); each created, then after its first 64x64 bitmap.
// lcms2: 16 transforms of the same pair, each from the profiles opened anew
// (and closed once the transform exists).
// Blocks above glibc's mmap threshold (which moves with what was freed
// before) are counted apart from the heap's chunks: both are taken.
size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void Memory_zizavaz(benchmark::State& state) {
    zz::TempDir dir;
    std::vector<uint8_t> bytes = zz::ReadFileBytes(PressPath());
    bytes[bytes.size() - 1] ^= 0x5A;  // contents of its own
    const std::string path = dir / "press.icc";
    zz::WriteFile(path, bytes);
    const std::string name = zz::WinPath(path);
    const std::vector<uint8_t> src = Pixels(64 * 64);
    std::vector<uint8_t> dst(4 * 64 * 64);
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
    constexpr int kMore = 16;
    for (auto _ : state) {
        HPROFILE press = zz::OpenProfile(name);
        const size_t start = HeapInUse();
        HTRANSFORM first = CreateColorTransformA(&cs, press, nullptr, 0);
        const size_t created = HeapInUse();
        TranslateBitmapBits(first, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, 64, 64, 0, dst.data(),
                            BM_CMYKQUADS, 0, nullptr, 0);
        const size_t used = HeapInUse();
        HTRANSFORM more[kMore];
        for (HTRANSFORM& t : more) t = CreateColorTransformA(&cs, press, nullptr, 0);
        const size_t moreCreated = HeapInUse();
        for (HTRANSFORM t : more) {
            TranslateBitmapBits(t, const_cast<uint8_t*>(src.data()), BM_RGBTRIPLETS, 64, 64, 0, dst.data(),
                                BM_CMYKQUADS, 0, nullptr, 0);
        }
        const size_t moreUsed = HeapInUse();
        state.counters["first_created"] = static_cast<double>(created - start);
        state.counters["first_used"] = static_cast<double>(used - start);
        state.counters["later_created"] = static_cast<double>(moreCreated - used) / kMore;
        state.counters["later_used"] = static_cast<double>(moreUsed - used) / kMore;
        for (HTRANSFORM t : more) DeleteColorTransform(t);
        DeleteColorTransform(first);
        CloseColorProfile(press);
    }
}
BENCHMARK(Memory_zizavaz)->Name("MemoryPerTransform/zizavaz")->Iterations(1);

void Memory_lcms2(benchmark::State& state) {
    const std::vector<uint8_t> src = Pixels(64 * 64);
    std::vector<uint8_t> dst(4 * 64 * 64);
    constexpr int kCount = 16;
    for (auto _ : state) {
        const size_t start = HeapInUse();
        cmsHTRANSFORM xforms[kCount];
        for (cmsHTRANSFORM& xform : xforms) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            cmsHPROFILE press = cmsOpenProfileFromFile(PressPath().c_str(), "r");
            xform = cmsCreateTransform(srgb, TYPE_BGR_8, press, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
            cmsCloseProfile(press);
            cmsCloseProfile(srgb);
        }
        const size_t created = HeapInUse();
        for (cmsHTRANSFORM xform : xforms) cmsDoTransform(xform, src.data(), dst.data(), 64 * 64);
        state.counters["per_transform"] = static_cast<double>(created - start) / kCount;
        for (cmsHTRANSFORM xform : xforms) cmsDeleteTransform(xform);
    }
}
BENCHMARK(Memory_lcms2)->Name("MemoryPerTransform/lcms2")->Iterations(1);

// GetColorProfileElement (size query + copy) of the largest element of the
// largest profile installed; lcms2: open the file, read the raw tag, close;
// the file's floor: open, one positioned read of the element's bytes,
// close, with the platform's own calls.
struct LargestElement {
    std::string path;
    cmsTagSignature tag = static_cast<cmsTagSignature>(0);
    cmsUInt32Number size = 0;
    uint32_t offset = 0;  // of the element in the file
    LargestElement() {
        size_t largest = 0;
        for (const std::string& candidate : zz::InstalledProfiles()) {
            const size_t bytes = zz::ReadFileBytes(candidate).size();
            if (bytes > largest) {
                largest = bytes;
                path = candidate;
            }
        }
        cmsHPROFILE profile = path.empty() ? nullptr : cmsOpenProfileFromFile(path.c_str(), "r");
        if (profile == nullptr) return;
        for (cmsInt32Number i = 0; i < cmsGetTagCount(profile); ++i) {
            const cmsTagSignature sig = cmsGetTagSignature(profile, static_cast<cmsUInt32Number>(i));
            const cmsUInt32Number bytes = cmsReadRawTag(profile, sig, nullptr, 0);
            if (bytes > size) {
                size = bytes;
                tag = sig;
            }
        }
        cmsCloseProfile(profile);
        // The element's offset, from the file's own table (entries of 12
        // bytes from 132: signature, offset, size, big-endian).
        const std::vector<uint8_t> bytes = zz::ReadFileBytes(path);
        const auto be32 = [&](size_t at) {
            return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
                   bytes[at + 3];
        };
        for (size_t at = 132; at + 12 <= bytes.size() && at < 132 + 12 * size_t{be32(128)}; at += 12) {
            if (be32(at) == static_cast<uint32_t>(tag)) {
                offset = be32(at + 4);
                break;
            }
        }
    }
};

const LargestElement& Largest() {
    static const LargestElement largest;
    return largest;
}

void Element_zizavaz(benchmark::State& state) {
    const LargestElement& e = Largest();
    if (e.size == 0) return state.SkipWithError("no installed profile");
    const std::string name = zz::WinPath(e.path);
    HPROFILE profile = zz::OpenProfile(name);
    // Tags are stored as their four characters in file order.
    const char name4[5] = {static_cast<char>(e.tag >> 24), static_cast<char>(e.tag >> 16),
                           static_cast<char>(e.tag >> 8), static_cast<char>(e.tag), '\0'};
    const TAGTYPE tag = zz::Sig(name4);
    std::vector<uint8_t> buffer(e.size);
    for (auto _ : state) {
        DWORD size = 0;
        GetColorProfileElement(profile, tag, 0, &size, nullptr, nullptr);
        GetColorProfileElement(profile, tag, 0, &size, buffer.data(), nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel(e.path + " (" + std::to_string(e.size) + " bytes)");
    CloseColorProfile(profile);
}
BENCHMARK(Element_zizavaz)->Name("GetColorProfileElement/zizavaz")->Unit(benchmark::kMicrosecond);

// The copy alone, its size known (a caller that keeps it), against the
// same floor.
void ElementCopy_zizavaz(benchmark::State& state) {
    const LargestElement& e = Largest();
    if (e.size == 0) return state.SkipWithError("no installed profile");
    HPROFILE profile = zz::OpenProfile(zz::WinPath(e.path));
    const char name4[5] = {static_cast<char>(e.tag >> 24), static_cast<char>(e.tag >> 16),
                           static_cast<char>(e.tag >> 8), static_cast<char>(e.tag), '\0'};
    const TAGTYPE tag = zz::Sig(name4);
    std::vector<uint8_t> buffer(e.size);
    for (auto _ : state) {
        DWORD size = e.size;
        GetColorProfileElement(profile, tag, 0, &size, buffer.data(), nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    CloseColorProfile(profile);
}
BENCHMARK(ElementCopy_zizavaz)->Name("GetColorProfileElementCopy/zizavaz")->Unit(benchmark::kMicrosecond);

void Element_lcms2(benchmark::State& state) {
    const LargestElement& e = Largest();
    if (e.size == 0) return state.SkipWithError("no installed profile");
    std::vector<uint8_t> buffer(e.size);
    for (auto _ : state) {
        cmsHPROFILE profile = cmsOpenProfileFromFile(e.path.c_str(), "r");
        cmsReadRawTag(profile, e.tag, buffer.data(), e.size);
        cmsCloseProfile(profile);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(Element_lcms2)->Name("GetColorProfileElement/lcms2")->Unit(benchmark::kMicrosecond);

void Element_floor(benchmark::State& state) {
    const LargestElement& e = Largest();
    if (e.size == 0) return state.SkipWithError("no installed profile");
    std::vector<uint8_t> buffer(e.size);
    {
        // The same bytes GetColorProfileElement gives.
        HPROFILE profile = zz::OpenProfile(zz::WinPath(e.path));
        const char name4[5] = {static_cast<char>(e.tag >> 24), static_cast<char>(e.tag >> 16),
                               static_cast<char>(e.tag >> 8), static_cast<char>(e.tag), '\0'};
        std::vector<uint8_t> want(e.size);
        DWORD size = e.size;
        GetColorProfileElement(profile, zz::Sig(name4), 0, &size, want.data(), nullptr);
        CloseColorProfile(profile);
        const int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool same = fd >= 0 && pread(fd, buffer.data(), e.size, e.offset) == static_cast<ssize_t>(e.size) &&
                          buffer == want;
        if (fd >= 0) close(fd);
        if (!same) return state.SkipWithError("the element's bytes differ");
    }
    for (auto _ : state) {
        const int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(pread(fd, buffer.data(), e.size, e.offset));
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(Element_floor)->Name("GetColorProfileElement/floor")->Unit(benchmark::kMicrosecond);

}  // namespace
