/*
 * Passes a band of pixels through a color transform, either to translate it or to check it against
 * a gamut. Translate hands the whole band over as a bitmap when both sides have a bitmap format;
 * otherwise it goes through ForEachBatch, as GamutMask always does, which unpacks rows into COLORs
 * and gives them to a callback. A failing library call ends the work through FailWin32 with the
 * last error.
 */
#include "commands/convert/convert_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/errors.h"
#include "support/image_colors.h"
#include "support/library_calls.h"

namespace {

// The bitmap format for samples of `space` at `bits`; false where the
// library has none (16-bit CMYK and Lab).
bool BitmapFormat(Space space, unsigned bits, BMFORMAT* format) {
    switch (space) {
    case Space::Gray:
        *format = bits == 16 ? BM_16b_GRAY : BM_GRAY;
        return true;
    case Space::Rgb:
        // BM_BGRTRIPLETS holds red first, as files store RGB.
        *format = bits == 16 ? BM_16b_RGB : BM_BGRTRIPLETS;
        return true;
    case Space::Cmyk:
        *format = BM_CMYKQUADS;
        // The format is set even when this returns false, so only the result tells whether it may
        // be used.
        return bits == 8;
    case Space::Lab:
        *format = BM_LabTRIPLETS;
        return bits == 8;
    case Space::Other:
        break;
    }
    return false;
}

// Rows per TranslateColors/CheckColors call: about a million pixels.
uint32_t RowsPerBatch(const Image& image) {
    // At 4000 pixels wide this gives 262 rows. An image wider than 1048576 pixels gives 0, raised
    // to 1 so that the loop advances. The width must not be zero.
    const uint64_t rows = (uint64_t{1} << 20) / image.width;
    return static_cast<uint32_t>(rows == 0 ? 1 : rows > image.height ? image.height : rows);
}

// Calls use(y, rows, colors, count) for each batch of rows of `in`, the
// rows' samples as `count` 16-bit COLORs.
template <typename Use>
void ForEachBatch(const Image& in, Use use) {
    const uint32_t batch = RowsPerBatch(in);
    std::vector<COLOR> colors(static_cast<size_t>(in.width) * batch);
    for (uint32_t y = 0; y < in.height; y += batch) {
        // The last batch may be short: 600 rows in batches of 262 go as 262, 262 and 76.
        const uint32_t rows = std::min(batch, in.height - y);
        for (uint32_t r = 0; r < rows; ++r) RowToColors(in, y + r, colors.data() + static_cast<size_t>(r) * in.width);
        use(y, rows, colors.data(), static_cast<DWORD>(rows) * in.width);
    }
}

}  // namespace

void Translate(HTRANSFORM transform, const Image& in, Image* out, const std::string& to) {
    const std::string context = "cannot translate the image to " + Quoted(to);
    BMFORMAT inFormat;
    BMFORMAT outFormat;
    // One side without a format is enough to send the whole band through COLORs.
    if (BitmapFormat(in.space, in.bits, &inFormat) && BitmapFormat(out->space, out->bits, &outFormat)) {
        // Cleared so that an error left by an earlier call is not reported as this one's.
        SetLastError(0);
        if (!TranslateBitmapBits(transform, const_cast<uint8_t*>(in.data.data()), inFormat, in.width, in.height,
                                 static_cast<DWORD>(in.rowBytes()), out->data.data(), outFormat,
                                 static_cast<DWORD>(out->rowBytes()), nullptr, 0)) {
            FailWin32(context, GetLastError());
        }
        return;
    }
    // Sized for a full batch and reused by each one.
    std::vector<COLOR> dst(static_cast<size_t>(in.width) * RowsPerBatch(in));
    ForEachBatch(in, [&](uint32_t y, uint32_t rows, COLOR* src, DWORD count) {
        SetLastError(0);
        if (!TranslateColors(transform, src, count, ColorTypeOf(in.space), dst.data(), ColorTypeOf(out->space))) {
            FailWin32(context, GetLastError());
        }
        for (uint32_t r = 0; r < rows; ++r) ColorsToRow(dst.data() + static_cast<size_t>(r) * in.width, out, y + r);
    });
}

uint64_t GamutMask(HTRANSFORM transform, const Image& in, Image* mask, const std::string& to) {
    std::vector<BYTE> result(static_cast<size_t>(in.width) * RowsPerBatch(in));
    uint64_t outside = 0;
    ForEachBatch(in, [&](uint32_t y, uint32_t, COLOR* src, DWORD count) {
        SetLastError(0);
        if (!CheckColors(transform, src, count, ColorTypeOf(in.space), result.data())) {
            FailWin32("cannot check the image against " + Quoted(to), GetLastError());
        }
        // The loop runs on from row y through all rows of the batch, so the mask must hold one
        // byte per pixel with no padding between rows.
        uint8_t* m = mask->row(y);
        for (DWORD i = 0; i < count; ++i) {
            m[i] = result[i] == 0 ? 0 : 255;
            outside += result[i] != 0;
        }
    });
    return outside;
}
