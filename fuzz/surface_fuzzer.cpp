// Fuzz target: the whole transform surface through the library's exports.
// From one byte stream: a transform on the fake module or on davadur, from
// any kind of LOGCOLORSPACEA, then a run of TranslateColors,
// TranslateBitmapBits, CheckColors and TranslateLab2Cmyk calls with counts,
// sizes, strides, formats, types, NULL arrays and overlapping arrays taken
// from the stream, and the deletion (after which the handle is stale and
// every call must refuse it).
//
// The oracle, beyond memory faults and undefined behaviour:
//   - TranslateLab2Cmyk (Lab to CMYK) gives, color for color, what
//     TranslateColors gives for the same colors on separate arrays, whether
//     answered from the cache or not and however its arrays overlap;
//   - a NULL array with colors to translate, and a stale handle, give FALSE
//     with their last error (87, 6) and leave every output byte untouched;
//   - davadur's TranslateColors and CheckColors, and TranslateBitmapBits
//     without a callback, leave the output untouched when they answer FALSE.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_cmm.h"
#include "fuzz_common.h"
#include "win32.h"
#include "zizavaz.h"

namespace {

constexpr uint8_t kUntouched = 0xA7;
constexpr DWORD kFakeId = 0x656B6166;  // "fake"

struct World {
    std::string dir;
    FakeCmmRecord* fake = nullptr;
};

// The system directory: the build's davadur.so and bundled profiles, the
// fake module, and a registry naming the fake as "fake" (with a default
// value, so that SelectCMM(0) empties the selection and davadur is used).
const World& Prepare() {
    static const World world = [] {
        World w;
        w.dir = zz::FuzzSystemDir();
        const std::string system32 = ZZ_FUZZ_SYSTEM32_DIR;
        const std::string fake = ZZ_FUZZ_FAKE_CMM;
        if (std::system(("ln -sf '" + system32 + "/davadur.so' '" + w.dir + "/davadur.so' && ln -sf '" + system32 +
                         "/color/sRGB.icc' '" + w.dir + "/color/sRGB.icc' && ln -sf '" + system32 +
                         "/color/default_cmyk.icc' '" + w.dir + "/color/default_cmyk.icc'")
                            .c_str()) != 0)
            std::abort();
        const std::string registry = w.dir + "/registry.reg";
        const std::string text =
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers]\n"
            "@=\"none\"\n\"fake\"=\"" +
            fake + "\"\n";
        zz::WriteWhole(registry, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        setenv("ZIZAVAZ_REGISTRY", registry.c_str(), 1);
        // The fuzzer's own references keep both instrumented modules loaded
        // (libFuzzer reads their coverage counters after every run).
        if (dlopen((w.dir + "/davadur.so").c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) std::abort();
        void* module = dlopen(fake.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) std::abort();
        auto get = reinterpret_cast<FakeCmmGetRecordFn>(dlsym(module, "FakeCmmGetRecord"));
        if (get == nullptr) std::abort();
        w.fake = get();
        return w;
    }();
    return world;
}

HPROFILE Open(const char* name) {
    PROFILE profile{PROFILE_FILENAME, const_cast<char*>(name), 0};
    return OpenColorProfileA(&profile, PROFILE_READ, 0, 3);
}

// Any kind of source color space the record can name.
void FillColorSpace(FuzzedDataProvider& in, LOGCOLORSPACEA* cs) {
    std::memset(cs, 0, sizeof *cs);
    cs->lcsSignature = LCS_SIGNATURE;
    cs->lcsVersion = 0x400;
    cs->lcsSize = sizeof *cs;
    static constexpr LONG kIntents[] = {LCS_GM_BUSINESS, LCS_GM_GRAPHICS, LCS_GM_IMAGES, LCS_GM_ABS_COLORIMETRIC};
    cs->lcsIntent = in.ConsumeBool() ? in.ConsumeIntegral<LONG>() : in.PickValueInArray(kIntents);
    // Weighted towards the spaces hosts use: a new combination makes davadur
    // build lcms2 transforms, the slow part, and the transform surface is
    // what this target is for (the davadur target varies the profiles).
    switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0:
    case 1:
    case 2:
    case 3:
        cs->lcsCSType = LCS_sRGB;
        break;
    case 4:
        cs->lcsCSType = LCS_WINDOWS_COLOR_SPACE;
        break;
    case 5:
    case 6:
        std::strcpy(cs->lcsFilename, "sRGB.icc");
        break;
    case 7:
    case 8:
        std::strcpy(cs->lcsFilename, "default_cmyk.icc");
        break;
    case 9:
        std::strcpy(cs->lcsFilename, "missing.icc");
        break;
    case 10:  // no NUL in the whole field
        std::memset(cs->lcsFilename, 'n', sizeof cs->lcsFilename);
        break;
    case 11: {  // any name
        const std::string name = in.ConsumeRandomLengthString(sizeof cs->lcsFilename - 1);
        std::memcpy(cs->lcsFilename, name.c_str(), name.size() + 1);
        break;
    }
    case 12:  // any header
        cs->lcsSignature = in.ConsumeIntegral<DWORD>();
        cs->lcsVersion = in.ConsumeIntegral<DWORD>();
        cs->lcsSize = in.ConsumeIntegral<DWORD>();
        cs->lcsCSType = in.ConsumeIntegral<LCSCSTYPE>();
        break;
    case 13:  // calibrated RGB: sRGB's D50 primaries (2.30 fixed point), a few gammas (8.8)
        cs->lcsCSType = LCS_CALIBRATED_RGB;
        cs->lcsEndpoints = {{468258809, 238907556, 14925011},
                            {413497976, 769765514, 104260331},
                            {153652455, 65068755, 766759037}};
        cs->lcsGammaRed = cs->lcsGammaGreen = cs->lcsGammaBlue = in.PickValueInArray({0x233u, 0x1CDu, 0x100u});
        break;
    default:  // calibrated RGB, anything
        cs->lcsCSType = LCS_CALIBRATED_RGB;
        in.ConsumeData(&cs->lcsEndpoints, sizeof cs->lcsEndpoints);
        cs->lcsGammaRed = in.ConsumeIntegral<DWORD>();
        cs->lcsGammaGreen = in.ConsumeIntegral<DWORD>();
        cs->lcsGammaBlue = in.ConsumeIntegral<DWORD>();
        break;
    }
}

// Any type, or (`common`) Lab or RGB.
COLORTYPE PickType(FuzzedDataProvider& in, bool common) {
    if (common) return in.ConsumeBool() ? COLOR_Lab : COLOR_RGB;
    if (in.ConsumeIntegralInRange(0, 7) == 7) return static_cast<COLORTYPE>(in.ConsumeIntegral<DWORD>());
    return static_cast<COLORTYPE>(in.ConsumeIntegralInRange<DWORD>(COLOR_GRAY, COLOR_NAMED));
}

bool Untouched(const uint8_t* p, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != kUntouched) return false;
    }
    return true;
}

// Where a call's arrays lie in one buffer of bytes, all set to kUntouched
// but for the input. `overlap`: 0 apart, 1 exactly in place, else the
// output shifted from the input by that many bytes (a multiple of 4, as a
// COLOR array is DWORD-aligned).
struct Arrays {
    std::vector<uint8_t> bytes;
    size_t inputAt = 0, outputAt = 0;
    bool apart = true;

    Arrays(size_t inputSize, size_t outputSize, int overlap) {
        if (overlap == 0) {
            bytes.assign(inputSize + outputSize + 16, kUntouched);
            outputAt = inputSize + 8;
        } else {
            const long shift = overlap == 1 ? 0 : overlap;
            const size_t margin = static_cast<size_t>(shift < 0 ? -shift : shift);
            bytes.assign(margin + (inputSize > outputSize ? inputSize : outputSize) + 8, kUntouched);
            inputAt = shift < 0 ? margin : 0;
            outputAt = static_cast<size_t>(static_cast<long>(inputAt) + shift);
            apart = false;
        }
    }
    uint8_t* input() { return bytes.data() + inputAt; }
    uint8_t* output() { return bytes.data() + outputAt; }
};

int PickOverlap(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return 4 * in.ConsumeIntegralInRange(-24, 24) | 0;  // 0 here is apart too
    }
}

class Session {
public:
    Session(FuzzedDataProvider& in, const World& world, bool fake, bool varied, HTRANSFORM t)
        : in_(in), world_(world), fake_(fake), varied_(varied), t_(t) {}

    void Run() {
        const int calls = in_.ConsumeIntegralInRange(1, 8);
        for (int i = 0; i < calls && in_.remaining_bytes() > 0; ++i) {
            switch (in_.ConsumeIntegralInRange(0, 5)) {
            case 0:
                Colors();
                break;
            case 1:
                // On the fake only: davadur's gamut check is the costliest
                // lcms2 build there is, and davadur's own target calls it.
                if (fake_) Check();
                break;
            case 2:
            case 3:
                Lab2Cmyk();
                break;
            case 4:
                Bitmap();
                break;
            default:
                if (!stale_) {
                    if (DeleteColorTransform(t_) == FALSE) zz::Fail("delete refused a live transform");
                    stale_ = true;
                }
                break;
            }
        }
        if (!stale_ && DeleteColorTransform(t_) == FALSE) zz::Fail("delete refused a live transform");
    }

private:
    // A refused call: FALSE, the expected last error, and every byte the
    // call was given as it was before.
    static void ExpectRefused(BOOL result, DWORD error, const std::vector<uint8_t>& after,
                              const std::vector<uint8_t>& before, const char* what) {
        if (result != FALSE || GetLastError() != error || after != before) zz::Fail(what);
    }

    std::vector<uint8_t> InputColors(DWORD count) {
        std::vector<uint8_t> colors(size_t{count} * sizeof(COLOR));
        for (size_t i = 0; i < colors.size(); ++i) colors[i] = in_.ConsumeIntegral<uint8_t>();
        return colors;
    }

    void Colors() {
        const DWORD count = in_.ConsumeIntegralInRange<DWORD>(0, 40);
        const COLORTYPE from = PickType(in_, !varied_), to = varied_ ? PickType(in_, false) : COLOR_CMYK;
        const bool nullIn = in_.ConsumeIntegralInRange(0, 15) == 15, nullOut = in_.ConsumeIntegralInRange(0, 15) == 15;
        const int overlap = PickOverlap(in_);
        const size_t size = size_t{count} * sizeof(COLOR);
        Arrays a(size, size, overlap);
        const std::vector<uint8_t> colors = InputColors(count);
        if (size != 0) std::memcpy(a.input(), colors.data(), size);
        // The fake reads what it is given: NULL arrays only to davadur.
        const bool withNull = !fake_ && (nullIn || nullOut);
        PCOLOR input = withNull && nullIn ? nullptr : reinterpret_cast<PCOLOR>(a.input());
        PCOLOR output = withNull && nullOut ? nullptr : reinterpret_cast<PCOLOR>(a.output());
        const std::vector<uint8_t> before = a.bytes;
        SetLastError(0);
        const BOOL result = TranslateColors(t_, input, count, from, output, to);
        if (stale_) return ExpectRefused(result, ERROR_INVALID_HANDLE, a.bytes, before, "colors on a stale handle");
        if (withNull && count != 0) {
            return ExpectRefused(result, ERROR_INVALID_PARAMETER, a.bytes, before, "colors with a NULL array");
        }
        if (!result && !fake_ && a.apart && !Untouched(a.output(), size)) zz::Fail("colors: FALSE wrote output");
    }

    void Check() {
        const DWORD count = in_.ConsumeIntegralInRange<DWORD>(0, 40);
        const COLORTYPE from = PickType(in_, !varied_);
        const bool nullIn = !fake_ && in_.ConsumeIntegralInRange(0, 15) == 15;
        std::vector<uint8_t> colors = InputColors(count);
        std::vector<uint8_t> results(count + 8, kUntouched);
        const std::vector<uint8_t> before = results;
        SetLastError(0);
        const BOOL result = CheckColors(t_, nullIn ? nullptr : reinterpret_cast<PCOLOR>(colors.data()), count, from,
                                        results.data());
        if (stale_) return ExpectRefused(result, ERROR_INVALID_HANDLE, results, before, "check, stale");
        if (!result && !fake_ && !Untouched(results.data(), results.size())) zz::Fail("check: FALSE wrote output");
        if (result && !Untouched(results.data() + count, 8)) zz::Fail("check wrote past its results");
    }

    void Lab2Cmyk() {
        const DWORD count = in_.ConsumeIntegralInRange<DWORD>(0, 40);
        // Other types now and then: refused before the cache, every time.
        const bool rawTypes = in_.ConsumeIntegralInRange(0, 15) == 15;
        const COLORTYPE from = rawTypes ? PickType(in_, !varied_) : COLOR_Lab,
                        to = rawTypes ? PickType(in_, !varied_) : COLOR_CMYK;
        const bool nullIn = in_.ConsumeIntegralInRange(0, 15) == 15, nullOut = in_.ConsumeIntegralInRange(0, 15) == 15;
        const int overlap = PickOverlap(in_);
        const long failAt = fake_ && in_.ConsumeIntegralInRange(0, 7) == 7 ? in_.ConsumeIntegralInRange(1, 8) : 0;
        // Few distinct colors, so that the cache answers some.
        const uint8_t palette = in_.ConsumeIntegralInRange<uint8_t>(1, 255);
        const size_t size = size_t{count} * sizeof(COLOR);
        Arrays a(size, size, overlap);
        std::vector<uint8_t> colors = InputColors(count);
        for (size_t i = 0; i < colors.size(); ++i) colors[i] %= palette;
        if (size != 0) std::memcpy(a.input(), colors.data(), size);
        PCOLOR input = nullIn ? nullptr : reinterpret_cast<PCOLOR>(a.input());
        PCOLOR output = nullOut ? nullptr : reinterpret_cast<PCOLOR>(a.output());

        const std::vector<uint8_t> before = a.bytes;
        const long callsBefore = world_.fake->lab2CmykCalls;
        if (failAt != 0) world_.fake->failLab2CmykAt = callsBefore + failAt;
        SetLastError(0);
        const BOOL result = TranslateLab2Cmyk(t_, input, count, from, output, to);
        world_.fake->failLab2CmykAt = 0;
        if (stale_) return ExpectRefused(result, ERROR_INVALID_HANDLE, a.bytes, before, "lab2cmyk, stale");
        const bool labToCmyk = from == COLOR_Lab && to == COLOR_CMYK;
        if (!labToCmyk || ((nullIn || nullOut) && count != 0)) {
            if (fake_ && world_.fake->lab2CmykCalls != callsBefore)
                zz::Fail("lab2cmyk: a refused call reached the module");
            return ExpectRefused(result, ERROR_INVALID_PARAMETER, a.bytes, before, "lab2cmyk: types or a NULL array");
        }
        if (result == FALSE || count == 0) return;

        // The same colors through TranslateColors, on arrays apart.
        std::vector<uint8_t> expected(size, kUntouched);
        if (TranslateColors(t_, reinterpret_cast<PCOLOR>(colors.data()), count, COLOR_Lab,
                            reinterpret_cast<PCOLOR>(expected.data()), COLOR_CMYK) == FALSE) {
            zz::Fail("lab2cmyk succeeded where TranslateColors fails");
        }
        if (std::memcmp(a.output(), expected.data(), size) != 0) zz::Fail("lab2cmyk differs from TranslateColors");
    }

    struct Format {
        BMFORMAT format;
        DWORD bytesPerPixel;
    };

    // Any format, or (`varied_` false) RGB triplets in and CMYK quads out.
    Format PickFormat(bool output) {
        static constexpr Format kFormats[] = {
            {BM_RGBTRIPLETS, 3}, {BM_BGRTRIPLETS, 3}, {BM_xRGBQUADS, 4}, {BM_16b_RGB, 6},   {BM_xBGRQUADS, 4},
            {BM_CMYKQUADS, 4},   {BM_LabTRIPLETS, 3}, {BM_GRAY, 1},      {BM_KYMCQUADS, 4}, {BM_16b_GRAY, 2},
        };
        if (!varied_) return output ? Format{BM_CMYKQUADS, 4} : Format{BM_RGBTRIPLETS, 3};
        if (in_.ConsumeIntegralInRange(0, 15) == 15) return {static_cast<BMFORMAT>(in_.ConsumeIntegral<DWORD>()), 8};
        return in_.PickValueInArray(kFormats);
    }

    // Stride 0 (rows padded to 4 bytes), the row's bytes, some more, or any.
    DWORD PickStride(DWORD rowBytes) {
        switch (in_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return 0;
        case 1:
            return rowBytes;
        case 2:
            return rowBytes + in_.ConsumeIntegralInRange<DWORD>(1, 16);
        case 3:
            return rowBytes > 0 ? rowBytes - 1 : 0;
        default:
            return in_.ConsumeIntegralInRange<DWORD>(0, 256);
        }
    }

    static size_t Extent(DWORD width, DWORD height, DWORD bytesPerPixel, DWORD stride) {
        const size_t row = size_t{width} * bytesPerPixel;
        const size_t step = stride != 0 ? stride : (row + 3) & ~size_t{3};
        if (height == 0) return 0;
        return (height - 1) * (step > row ? step : row) + row;
    }

    static BOOL WINAPI Progress(ULONG, ULONG current, LPARAM data) {
        return static_cast<ULONG>(data) == 0 || current < static_cast<ULONG>(data);
    }

    void Bitmap() {
        const Format from = PickFormat(false), to = PickFormat(true);
        const DWORD width = in_.ConsumeIntegralInRange<DWORD>(0, 24), height = in_.ConsumeIntegralInRange<DWORD>(0, 12);
        const DWORD inStride = PickStride(width * from.bytesPerPixel);
        const DWORD outStride = PickStride(width * to.bytesPerPixel);
        const bool inPlace = in_.ConsumeIntegralInRange(0, 7) == 7;
        const bool callback = in_.ConsumeBool();
        const LPARAM stopAfter = in_.ConsumeIntegralInRange<LPARAM>(0, 12);
        const size_t inSize = Extent(width, height, from.bytesPerPixel, inStride);
        const size_t outSize = Extent(width, height, to.bytesPerPixel, outStride);
        std::vector<uint8_t> source(inPlace ? (inSize > outSize ? inSize : outSize) : inSize);
        for (uint8_t& b : source) b = in_.ConsumeIntegral<uint8_t>();
        std::vector<uint8_t> dest(outSize, kUntouched);
        uint8_t* destBits = inPlace ? source.data() : dest.data();
        const std::vector<uint8_t> sourceBefore = source, destBefore = dest;
        SetLastError(0);
        const BOOL result = TranslateBitmapBits(t_, source.data(), from.format, width, height, inStride, destBits,
                                                to.format, outStride, callback ? Progress : nullptr, stopAfter);
        if (stale_) {
            ExpectRefused(result, ERROR_INVALID_HANDLE, source, sourceBefore, "bitmap, stale");
            return ExpectRefused(result, ERROR_INVALID_HANDLE, dest, destBefore, "bitmap, stale");
        }
        if (!result && !fake_ && !inPlace && !callback && !Untouched(dest.data(), dest.size())) {
            zz::Fail("bitmap: FALSE without a callback wrote output");
        }
    }

    FuzzedDataProvider& in_;
    const World& world_;
    const bool fake_;
    const bool varied_;
    HTRANSFORM t_;
    bool stale_ = false;
};

}  // namespace

// Rare choices are the top value of their range: an exhausted stream gives
// the bottom one, which is the common path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const World& world = Prepare();
    FuzzedDataProvider in(data, size);
    // Three runs in four on the fake module, which costs nothing to create.
    const bool fake = in.ConsumeIntegralInRange(0, 3) != 3;
    if (!SelectCMM(fake ? kFakeId : 0)) zz::Fail("SelectCMM refused a registered module");
    world.fake->result = TRUE;
    world.fake->createFails = 0;
    world.fake->failLab2CmykAt = 0;

    // On davadur the calls keep to a few combinations (sRGB to the CMYK
    // press profile; Lab or RGB in, CMYK out), whose lcms2 transforms stay in
    // davadur's table, and the color space is the built-in sRGB or one that
    // creation refuses: building lcms2 transforms for new combinations takes
    // milliseconds each, and davadur's own target varies that part.
    const bool varied = fake;
    LOGCOLORSPACEA cs;
    FillColorSpace(in, &cs);
    const bool refusedSpace = cs.lcsFilename[0] != '\0' && std::strcmp(cs.lcsFilename, "sRGB.icc") != 0 &&
                              std::strcmp(cs.lcsFilename, "default_cmyk.icc") != 0;
    if (!varied && !refusedSpace) {
        std::memset(cs.lcsFilename, 0, sizeof cs.lcsFilename);
        cs.lcsSignature = LCS_SIGNATURE;
        cs.lcsCSType = LCS_sRGB;
        cs.lcsIntent = LCS_GM_IMAGES;
    }
    HPROFILE srgb = Open("sRGB.icc");
    HPROFILE cmyk = Open("default_cmyk.icc");
    if (srgb == nullptr || cmyk == nullptr) zz::Fail("open: bundled profile refused");
    HPROFILE dest = varied && in.ConsumeIntegralInRange(0, 3) == 3 ? srgb : cmyk;
    HPROFILE target = nullptr;
    switch (varied ? in.ConsumeIntegralInRange(0, 7) : 7) {
    case 0:
        target = srgb;
        break;
    case 1:
        target = cmyk;
        break;
    default:
        break;
    }
    // Now and then a closed profile where an open one belongs.
    const bool closedDest = in.ConsumeIntegralInRange(0, 31) == 31;
    HPROFILE closed = closedDest ? Open("sRGB.icc") : nullptr;
    if (closed != nullptr) CloseColorProfile(closed);

    SetLastError(0);
    HTRANSFORM t = CreateColorTransformA(in.ConsumeIntegralInRange(0, 31) == 31 ? nullptr : &cs,
                                         closedDest ? closed : dest, target, in.ConsumeIntegral<DWORD>());
    if (closedDest && (t != nullptr || GetLastError() != ERROR_INVALID_HANDLE)) {
        zz::Fail("create: a closed profile was accepted");
    }
    if (t != nullptr) Session(in, world, fake, varied, t).Run();
    if (!CloseColorProfile(srgb) || !CloseColorProfile(cmyk)) zz::Fail("close refused an open profile");
    if (CloseColorProfile(srgb) || GetLastError() != ERROR_INVALID_HANDLE) zz::Fail("second close accepted");
    return 0;
}
