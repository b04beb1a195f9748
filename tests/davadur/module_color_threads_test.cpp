// Large color arrays split over the worker threads: the same bytes as the
// same colors in calls too small to split, for translation and gamut
// checks, in separate, shared and shifted arrays.
#include <algorithm>
#include <cstring>

#include "davadur_fixture.h"

namespace {

using zz::Module;

// Colors of every channel value, in a scrambled order so that neighbours
// differ (lcms2 reuses a result when the next color is the same).
std::vector<COLOR> ScrambledColors(size_t count) {
    std::vector<COLOR> colors(count);
    uint32_t x = 2463534242u;
    for (COLOR& color : colors) {
        WORD words[4];
        for (WORD& w : words) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            w = static_cast<WORD>(x >> 8);
        }
        std::memcpy(&color, words, sizeof words);
    }
    return colors;
}

// 300007 colors: above the split size, in chunks that do not divide it.
constexpr size_t kColors = 300007;
// Calls of this many colors are far below the split size.
constexpr size_t kPiece = 4099;

std::vector<COLOR> InPieces(HCMTRANSFORM xform, const std::vector<COLOR>& in, COLORTYPE from, COLORTYPE to) {
    std::vector<COLOR> out(in.size());
    for (size_t at = 0; at < in.size(); at += kPiece) {
        const auto n = static_cast<DWORD>(std::min(kPiece, in.size() - at));
        EXPECT_TRUE(Module().colors(xform, const_cast<COLOR*>(&in[at]), n, from, &out[at], to));
    }
    return out;
}

TEST(DavadurColorThreads, SplitArraysEqualSmallCalls) {
    zz::ProfileHandle cmykHandle = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::Xform rgbToCmyk(SrgbColorSpace(), cmykHandle.get());
    zz::Xform cmykToCmyk(zz::FileSpace(zz::WinPath("/usr/share/color/icc/ghostscript/ps_cmyk.icc")), cmykHandle.get());
    ASSERT_TRUE(rgbToCmyk && cmykToCmyk);
    const struct {
        const char* name;
        HCMTRANSFORM xform;
        COLORTYPE in;
        COLORTYPE out;
    } rows[] = {
        {"RGB to CMYK", rgbToCmyk.get(), COLOR_RGB, COLOR_CMYK},
        {"CMYK to CMYK", cmykToCmyk.get(), COLOR_CMYK, COLOR_CMYK},
    };
    const std::vector<COLOR> colors = ScrambledColors(kColors);
    for (const auto& row : rows) {
        const std::vector<COLOR> want = InPieces(row.xform, colors, row.in, row.out);
        // Separate arrays; the same array; the output one color behind
        // the input (read from a copy).
        for (int shift : {2, 0, -1}) {
            std::vector<COLOR> buffer(kColors + 1);
            COLOR* in = buffer.data() + (shift < 0 ? 1 : 0);
            std::vector<COLOR> separate(shift == 2 ? kColors : 0);
            COLOR* out = shift == 2 ? separate.data() : in + shift;
            std::memcpy(in, colors.data(), kColors * sizeof(COLOR));
            ASSERT_TRUE(Module().colors(row.xform, in, static_cast<DWORD>(kColors), row.in, out, row.out));
            EXPECT_EQ(std::memcmp(out, want.data(), kColors * sizeof(COLOR)), 0) << row.name << ", shift " << shift;
        }
    }

    // Gamut checks: the whole array, and the results laid over its end.
    std::vector<BYTE> want(kColors);
    for (size_t at = 0; at < kColors; at += kPiece) {
        const auto n = static_cast<DWORD>(std::min(kPiece, kColors - at));
        ASSERT_TRUE(Module().check(rgbToCmyk.get(), const_cast<COLOR*>(&colors[at]), n, COLOR_RGB, &want[at]));
    }
    std::vector<BYTE> got(kColors, 0xEE);
    ASSERT_TRUE(Module().check(rgbToCmyk.get(), const_cast<COLOR*>(colors.data()), static_cast<DWORD>(kColors),
                               COLOR_RGB, got.data()));
    EXPECT_EQ(got, want);
    std::vector<COLOR> shared = colors;
    BYTE* results = reinterpret_cast<BYTE*>(shared.data()) + 7 * kColors;
    ASSERT_TRUE(Module().check(rgbToCmyk.get(), shared.data(), static_cast<DWORD>(kColors), COLOR_RGB, results));
    EXPECT_TRUE(std::equal(results, results + kColors, want.begin())) << "results laid over the colors";
    // Both kinds of result are there.
    EXPECT_NE(std::count(want.begin(), want.end(), 0), 0);
    EXPECT_NE(std::count(want.begin(), want.end(), 0), static_cast<std::ptrdiff_t>(kColors));
}

}  // namespace
