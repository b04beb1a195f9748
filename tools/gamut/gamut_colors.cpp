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
    for (int i = 0; i < 4; ++i) w[i] = static_cast<WORD>(std::lround(std::clamp(c[i], 0.0, 1.0) * 65535));
    return ColorOfWords(w, ChannelsOf(space));
}

LabPoint LabOf(const COLOR& c) {
    constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};
    const double xyz[3] = {c.XYZ.X / 32768.0, c.XYZ.Y / 32768.0, c.XYZ.Z / 32768.0};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double t = xyz[i] / kWhite[i];
        f[i] = t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

std::vector<COLOR> TranslateAll(HTRANSFORM transform, const std::vector<COLOR>& colors, Space in, COLORTYPE outType,
                                const std::string& context, Progress* progress) {
    std::vector<COLOR> out(colors.size());
    for (size_t i = 0; i < colors.size(); i += kBatch) {
        const auto count = static_cast<DWORD>(std::min(kBatch, colors.size() - i));
        SetLastError(0);
        if (!TranslateColors(transform, const_cast<COLOR*>(colors.data() + i), count, ColorTypeOf(in), out.data() + i,
                             outType)) {
            FailWin32(context, GetLastError());
        }
        if (progress != nullptr) progress->Update(i + count, colors.size());
    }
    return out;
}
