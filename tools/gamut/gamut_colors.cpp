/*
 * Turns channel values into COLORs, sends them through a transform in batches, and works out
 * CIELAB from 16-bit XYZ. LabOf and XyzToLab share LabF and LabOfF, so the direct and the tabled
 * route agree. The tables must cover the largest X, Y and Z to be looked up.
 */
#include "gamut/gamut_colors.h"

#include <algorithm>
#include <cmath>

#include "support/color_values.h"
#include "support/errors.h"
#include "support/image_colors.h"
#include "support/library_calls.h"

namespace {

// Colors per TranslateColors call.
constexpr size_t kBatch = 65536;

}  // namespace

COLOR DeviceColor(Space space, const std::array<double, 4>& c) {
    WORD w[4];
    // Out-of-range values are clamped first, so the WORD can't wrap; 0.5 gives 32767.5, rounded to
    // 32768.
    for (int i = 0; i < 4; ++i) w[i] = static_cast<WORD>(std::lround(std::clamp(c[i], 0.0, 1.0) * 65535));
    return ColorOfWords(w, ChannelsOf(space));
}

namespace {

// CIELAB's f of channel `i`'s 1.15 fixed-point value against D50.
double LabF(int i, WORD value) {
    constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};
    const double t = value / 32768.0 / kWhite[i];
    // The linear branch gives 16/116 at zero, which makes L* 0 for black; Y = 32768 gives t = 1
    // and L* 100.
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
}

LabPoint LabOfF(const double f[3]) { return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])}; }

}  // namespace

LabPoint LabOf(const COLOR& c) {
    const double f[3] = {LabF(0, c.XYZ.X), LabF(1, c.XYZ.Y), LabF(2, c.XYZ.Z)};
    return LabOfF(f);
}

XyzToLab::XyzToLab(const Xyz& largest) {
    for (int i = 0; i < 3; ++i) {
        // One extra entry makes largest[i] itself a valid index.
        f_[i].resize(size_t{largest[i]} + 1);
        for (size_t v = 0; v < f_[i].size(); ++v) f_[i][v] = LabF(i, static_cast<WORD>(v));
    }
}

LabPoint XyzToLab::operator()(const Xyz& xyz) const {
    // The lookups are unchecked: a larger value would read past its table.
    const double f[3] = {f_[0][xyz[0]], f_[1][xyz[1]], f_[2][xyz[2]]};
    return LabOfF(f);
}

std::vector<COLOR> TranslateAll(HTRANSFORM transform, const std::vector<COLOR>& colors, Space in, COLORTYPE outType,
                                const std::string& context, Progress* progress) {
    std::vector<COLOR> out(colors.size());
    // 70000 colors go as 65536 and then 4464; an empty list makes no call.
    for (size_t i = 0; i < colors.size(); i += kBatch) {
        const auto count = static_cast<DWORD>(std::min(kBatch, colors.size() - i));
        // Clears any stale code, so that the one reported doesn't stem from an earlier call.
        SetLastError(0);
        if (!TranslateColors(transform, const_cast<COLOR*>(colors.data() + i), count, ColorTypeOf(in), out.data() + i,
                             outType)) {
            FailWin32(context, GetLastError());
        }
        if (progress != nullptr) progress->Update(i + count, colors.size());
    }
    return out;
}
