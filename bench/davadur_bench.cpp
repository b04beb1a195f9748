// The default module through the library's exports: bitmap throughput,
// TranslateLab2Cmyk answered from the cache and not, and TranslateColors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"

namespace {

using zzb::LabColor;
using zzb::PressTransform;

// Times whole bitmaps of 1024 x 1024 pixels through one transform, with buffers made once before
// the loop so that their allocation is not measured.
void BM_TranslateBitmapBits_RgbToCmyk_1024x1024(benchmark::State& state) {
    PressTransform press;
    if (press.transform == nullptr) return state.SkipWithError("no transform");
    constexpr DWORD kSide = 1024;
    std::vector<uint8_t> src(3 * kSide * kSide);
    // The shift by 11 adds one every 2048 bytes, so the pattern of i * 7, which repeats after 256
    // bytes, does not stay the same down the image: byte 0 is 0 and byte 2048 is 1.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    std::vector<uint8_t> dst(4 * kSide * kSide);
    for (auto _ : state) {
        // Both strides are 0. A source row is 3 * 1024 = 3072 bytes, a multiple of 4, so rows
        // aligned to a DWORD need no padding and the tightly packed buffers are large enough.
        TranslateBitmapBits(press.transform, src.data(), BM_RGBTRIPLETS, kSide, kSide, 0, dst.data(), BM_CMYKQUADS, 0,
                            nullptr, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    // Counts source bytes only, 3 a pixel; the CMYK output is not included.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_TranslateBitmapBits_RgbToCmyk_1024x1024)->Unit(benchmark::kMillisecond);

// Every color asked before: one cache lookup each, no module call.
void BM_TranslateLab2Cmyk_Hit(benchmark::State& state) {
    PressTransform press;
    if (press.transform == nullptr) return state.SkipWithError("no transform");
    std::vector<COLOR> in(1024);
    // Starts at 1 because LabColor(0) is the all-zero color.
    for (uint32_t i = 0; i < in.size(); ++i) in[i] = LabColor(i + 1);
    std::vector<COLOR> out(in.size());
    // Asks for the colors once before timing, so the first timed pass does not pay for filling the
    // cache.
    TranslateLab2Cmyk(press.transform, in.data(), static_cast<DWORD>(in.size()), COLOR_Lab, out.data(), COLOR_CMYK);
    for (auto _ : state) {
        TranslateLab2Cmyk(press.transform, in.data(), static_cast<DWORD>(in.size()), COLOR_Lab, out.data(), COLOR_CMYK);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_TranslateLab2Cmyk_Hit);

// Every color new: one module call each.
void BM_TranslateLab2Cmyk_Miss(benchmark::State& state) {
    PressTransform press;
    if (press.transform == nullptr) return state.SkipWithError("no transform");
    // TimeFreshLabColors makes new colors outside the timing and sets the item count. Its 32-bit
    // counter comes round after 2^32 / 1024 = 4,194,304 iterations.
    zzb::TimeFreshLabColors(state, [&](COLOR* in, COLOR* out, DWORD count) {
        TranslateLab2Cmyk(press.transform, in, count, COLOR_Lab, out, COLOR_CMYK);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_TranslateLab2Cmyk_Miss);

// Colors per call: 1 (the cost of a call) and 1024 (the cost of a color).
void BM_TranslateColors_RgbToCmyk(benchmark::State& state) {
    PressTransform press;
    if (press.transform == nullptr) return state.SkipWithError("no transform");
    const auto count = static_cast<DWORD>(state.range(0));
    std::vector<COLOR> in(count);
    for (DWORD i = 0; i < count; ++i) {
        std::memset(&in[i], 0, sizeof in[i]);
        // The products are cut to 16 bits: red is 40503 for i = 1 and 81006 - 65536 = 15470 for i
        // = 2. With a count of 1 the only color is black.
        in[i].rgb = RGBCOLOR{static_cast<WORD>(i * 40503u), static_cast<WORD>(i * 9973u), static_cast<WORD>(i * 31u)};
    }
    std::vector<COLOR> out(count);
    for (auto _ : state) {
        TranslateColors(press.transform, in.data(), count, COLOR_RGB, out.data(), COLOR_CMYK);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are colors, so the rates for 1 and 1024 colors compare directly.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TranslateColors_RgbToCmyk)->Arg(1)->Arg(1024);

}  // namespace
