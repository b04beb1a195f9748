/*
 * Reduces an image file to a limited set of plot dots, each an a*, b* position with the sRGB color
 * to paint it in. Colors are first thinned in device space while reading, so that only the
 * survivors go through the two color transforms, then thinned again in Lab. The transformed lists
 * stay parallel to the device colors, and one index picks a dot's position and its paint.
 */
#include "gamut/gamut_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "formats/image.h"
#include "gamut/gamut_colors.h"
#include "support/errors.h"
#include "support/image_colors.h"
#include "support/temp_files.h"

namespace {

// An image's colors are thinned to at most this many points.
constexpr size_t kImagePoints = 4000;

// The image's colors, one per cell of a coarse grid of its device space
// (5 bits a channel, 4 for CMYK), read a band at a time: the image is
// never held whole.
std::vector<COLOR> DistinctColors(ImageReader* reader) {
    const Image& header = reader->header();
    const unsigned channels = header.channels();
    const unsigned bitsPerChannel = channels == 4 ? 4 : 5;
    // One flag per cell: 2^15 for RGB, 2^16 for CMYK, 2^5 for gray, so the table stays small
    // whatever the image's size.
    std::vector<bool> seen(size_t{1} << (bitsPerChannel * channels));
    std::vector<COLOR> row(header.width);
    std::vector<COLOR> colors;
    const uint32_t bandRows = BandRows(header);
    Image band = BandOf(header, bandRows);
    for (uint32_t top = 0; top < header.height; top += bandRows) {
        // The last band may be shorter; with 100 rows in bands of 64 it holds 36.
        band.height = std::min(bandRows, header.height - top);
        reader->Read(&band, 0, band.height);
        for (uint32_t y = 0; y < band.height; ++y) {
            RowToColors(band, y, row.data());
            for (const COLOR& color : row) {
                WORD w[4] = {};
                std::memcpy(w, &color, channels * sizeof(WORD));
                uint32_t key = 0;
                // Packs the top bits of each 16-bit channel into the cell's number: RGB words
                // 0xFFFF, 0x8000, 0 give 31, 16, 0, so key 31 * 1024 + 16 * 32 = 32256.
                for (unsigned c = 0; c < channels; ++c) key = key << bitsPerChannel | (w[c] >> (16 - bitsPerChannel));
                if (seen[key]) continue;
                seen[key] = true;
                // The first color met in a cell stands for it, unrounded.
                colors.push_back(color);
            }
        }
    }
    return colors;
}

// Indexes of `labs`, one per 2-unit Lab cell, then evenly down to
// kImagePoints.
std::vector<size_t> Thinned(const std::vector<COLOR>& labs) {
    std::set<uint64_t> cells;
    std::vector<size_t> kept;
    for (size_t i = 0; i < labs.size(); ++i) {
        const LabPoint p = LabOf(labs[i]);
        // The offset keeps negative a* and b* apart, and the clamp keeps each number within its 16
        // bits of the key: -20 falls in cell 246, 50 in cell 281.
        const auto cell = [](double v) { return static_cast<uint64_t>(std::clamp((v + 512) / 2, 0.0, 65535.0)); };
        if (cells.insert(cell(p.L) << 32 | cell(p.a) << 16 | cell(p.b)).second) kept.push_back(i);
    }
    std::vector<size_t> thinned;
    // Rounded up so that the limit holds: 9000 kept points give a stride of 3 and 3000 dots, where
    // rounding down would give 4500.
    const size_t stride = (kept.size() + kImagePoints - 1) / kImagePoints;
    for (size_t n = 0; n < kept.size(); n += std::max<size_t>(stride, 1)) thinned.push_back(kept[n]);
    return thinned;
}

}  // namespace

// Appends to `labPoints` without clearing it, one point per returned dot in the same order.
std::vector<GamutDrawing::Dot> ImageDots(const std::string& path, LONG gamutMatch, const Profile& xyz,
                                         uint64_t maxPixels, std::vector<LabPoint>* labPoints) {
    const std::unique_ptr<ImageReader> reader = OpenImage(path, maxPixels);
    const Image& image = reader->header();
    const std::string context = "cannot read the colors of " + Quoted(path);
    if (image.space != Space::Gray && image.space != Space::Rgb && image.space != Space::Cmyk) {
        Fail(context, "its color space is not gray, RGB or CMYK");
    }
    // Declared out here so that the scratch profile outlives the branch that writes it, as
    // `sourceName` is taken from its path and used further down.
    std::optional<TempFile> embedded;
    std::string sourceName;
    // Damage is tested first, so that a broken profile is reported and not taken for a missing
    // one.
    if (!image.iccDamage.empty()) {
        Fail(context, "its embedded profile cannot be read (" + image.iccDamage + ")");
    } else if (!image.icc.empty()) {
        embedded.emplace(TempFile::Scratch("embedded", image.icc));
        const Profile check(embedded->path());
        if (check.dataSpace() != image.space) Fail(context, "its embedded profile does not match its samples");
        sourceName = LibraryName(embedded->path());
    } else if (image.space != Space::Rgb) {
        Fail(context, "a " + std::string(SpaceName(image.space)) + " image needs an embedded profile");
    }
    const std::vector<COLOR> colors = DistinctColors(reader.get());
    const Profile srgb("sRGB.icc");
    const Transform toXyz(SourceColorSpace(sourceName, gamutMatch, context), xyz, nullptr, context);
    const Transform toSrgb(SourceColorSpace(sourceName, gamutMatch, context), srgb, nullptr, context);
    const std::vector<COLOR> labs = TranslateAll(toXyz.handle(), colors, image.space, COLOR_XYZ, context, nullptr);
    const std::vector<COLOR> rgbs = TranslateAll(toSrgb.handle(), colors, image.space, COLOR_RGB, context, nullptr);
    std::vector<GamutDrawing::Dot> dots;
    for (const size_t i : Thinned(labs)) {
        const LabPoint p = LabOf(labs[i]);
        labPoints->push_back(p);
        // Keeps the high byte of each 16-bit channel, packed as 0xRRGGBB.
        const unsigned rgb = (rgbs[i].rgb.red >> 8) << 16 | (rgbs[i].rgb.green >> 8) << 8 | (rgbs[i].rgb.blue >> 8);
        dots.push_back({{p.a, p.b}, rgb});
    }
    return dots;
}
