// TranslateLab2Cmyk answered from the cache (hits), TranslateLab2Cmyk where
// every color misses, and TranslateColors, all through the same fake module.
//
// The module is the test suite's fake "fake_shared_a" (records nothing),
// built by the fake_shared_a target into <build>/fake_cmm/ and installed as
// davadur.so in a temporary system directory:
//   cmake --build build/host --target fake_shared_a lab2cmyk_bench
//   build/host/bin/lab2cmyk_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zizavaz.h"
#include "zz_test_support.h"

namespace {

constexpr size_t kColors = 1024;

// One transform on the fake module for the whole run.
struct Fixture {
    zz::SystemDir system;
    HTRANSFORM transform = nullptr;
    HPROFILE destination = nullptr;  // an open handle on a directory: the fake never reads it

    Fixture() {
        const std::string fake = std::string(ZZ_BUILD_DIR) + "/fake_cmm/fake_shared_a.so";
        std::error_code ec;
        std::filesystem::copy_file(fake, system / "davadur.so", ec);
        if (ec) {
            std::fprintf(stderr, "cannot install %s (build target fake_shared_a): %s\n", fake.c_str(),
                         ec.message().c_str());
            return;
        }
        destination = zz::OpenProfile("\\tmp");
        transform = CreateColorTransformA(nullptr, destination, nullptr, 0);
    }
    ~Fixture() {
        if (transform != nullptr) DeleteColorTransform(transform);
        if (destination != nullptr) CloseColorProfile(destination);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// kColors Lab colors in distinct slots above 0; with `variant` 1 the low
// seven bits of b differ, so the same slots hold other keys.
std::vector<COLOR> Colors(int variant) {
    std::vector<COLOR> colors(kColors);
    for (size_t i = 0; i < kColors; ++i) {
        colors[i] = {};
        colors[i].Lab.L = static_cast<WORD>(0x4000 + i);
        colors[i].Lab.a = 0x8000;
        colors[i].Lab.b = static_cast<WORD>(0x8000 | (variant ? 0x7F : 0));
    }
    return colors;
}

bool Ready(benchmark::State& state) {
    if (Shared().transform != nullptr) return true;
    state.SkipWithError("no transform on the fake module");
    return false;
}

void BM_Lab2CmykHits(benchmark::State& state) {
    if (!Ready(state)) return;
    std::vector<COLOR> input = Colors(0), output(kColors);
    TranslateLab2Cmyk(Shared().transform, input.data(), kColors, COLOR_Lab, output.data(), COLOR_CMYK);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslateLab2Cmyk(Shared().transform, input.data(), kColors, COLOR_Lab, output.data(),
                                                   COLOR_CMYK));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kColors));
}

void BM_Lab2CmykMisses(benchmark::State& state) {
    if (!Ready(state)) return;
    // Alternating two key sets that share their slots: every lookup misses,
    // calls the module for one color and replaces the slot.
    std::vector<COLOR> inputs[2] = {Colors(0), Colors(1)};
    std::vector<COLOR> output(kColors);
    int turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslateLab2Cmyk(Shared().transform, inputs[turn].data(), kColors, COLOR_Lab,
                                                   output.data(), COLOR_CMYK));
        benchmark::ClobberMemory();
        turn ^= 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kColors));
}

void BM_TranslateColors(benchmark::State& state) {
    if (!Ready(state)) return;
    std::vector<COLOR> input = Colors(0), output(kColors);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslateColors(Shared().transform, input.data(), kColors, COLOR_Lab, output.data(),
                                                 COLOR_CMYK));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kColors));
}

// What the first TranslateLab2Cmyk on a transform costs: the cache's
// 384,112 bytes of arrays, allocated and the keys zeroed (plus creation and
// deletion of the transform around it).
void BM_TransformWithCacheLifetime(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        HTRANSFORM transform = CreateColorTransformA(nullptr, Shared().destination, nullptr, 0);
        TranslateLab2Cmyk(transform, nullptr, 0, COLOR_Lab, nullptr, COLOR_CMYK);
        DeleteColorTransform(transform);
    }
}

BENCHMARK(BM_Lab2CmykHits);
BENCHMARK(BM_Lab2CmykMisses);
BENCHMARK(BM_TranslateColors);
BENCHMARK(BM_TransformWithCacheLifetime);

}  // namespace
