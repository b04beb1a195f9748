// What the benchmarks share: the sRGB-to-press transform through the
// exports, Lab colors spread over the whole encoding, and pixel bytes.
#ifndef ZZ_BENCH_SUPPORT_H
#define ZZ_BENCH_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "zizavaz.h"
#include "zz_test_support.h"

namespace zzb {

// sRGB to the bundled press profile, perceptual.
struct PressTransform {
    HPROFILE profile = zz::OpenProfile("default_cmyk.icc");
    HTRANSFORM transform = nullptr;
    PressTransform() {
        LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
        if (profile != nullptr) transform = CreateColorTransformA(&cs, profile, nullptr, 0);
    }
    ~PressTransform() {
        if (transform != nullptr) DeleteColorTransform(transform);
        if (profile != nullptr) CloseColorProfile(profile);
    }
    PressTransform(const PressTransform&) = delete;
    PressTransform& operator=(const PressTransform&) = delete;
};

// The i-th of a sequence of Lab colors that do not repeat for 2^32 steps.
inline COLOR LabColor(uint32_t i) {
    COLOR c;
    std::memset(&c, 0, sizeof c);
    c.Lab = LABCOLOR{static_cast<WORD>(i * 2654435761u >> 16), static_cast<WORD>(i * 40503u),
                     static_cast<WORD>(i * 2246822519u >> 16)};
    return c;
}

// Fills `colors` with the next colors of the sequence.
inline void NextLabColors(std::vector<COLOR>& colors, uint32_t* next) {
    for (COLOR& c : colors) c = LabColor((*next)++);
}

// Times `translate(in, out)` on 1024 Lab colors never asked before, fresh
// for each iteration (made outside the timing).
template <typename State, typename Translate>
void TimeFreshLabColors(State& state, Translate translate) {
    std::vector<COLOR> in(1024);
    std::vector<COLOR> out(in.size());
    uint32_t next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        NextLabColors(in, &next);
        state.ResumeTiming();
        translate(in.data(), out.data(), static_cast<DWORD>(in.size()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// RGB triplets with some structure, `count` pixels.
inline std::vector<uint8_t> Pixels(size_t count) {
    std::vector<uint8_t> bytes(3 * count);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    return bytes;
}

}  // namespace zzb

#endif
