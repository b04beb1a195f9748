/*
 * Flatten blends an image's color samples with white in place and leaves its alpha plane as it
 * was, while CopyAlpha carries that plane into another image, rescaling it when the depths differ.
 * Both reach samples through the same pair of helpers, which hide whether a sample takes one byte
 * or two.
 */
#include "commands/convert/convert_alpha.h"

#include <cstdint>
#include <cstring>

namespace {

// Sample i of an 8- or 16-bit row, in the row's own byte order.
uint32_t SampleAt(const uint8_t* row, size_t i, bool sixteen) {
    if (!sixteen) return row[i];
    uint16_t w = 0;
    // Copied bytewise because a row pointer need not be aligned for uint16_t.
    std::memcpy(&w, row + i * 2, 2);
    return w;
}

void PutSampleAt(uint8_t* row, size_t i, bool sixteen, uint32_t v) {
    if (!sixteen) {
        row[i] = static_cast<uint8_t>(v);
        return;
    }
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(row + i * 2, &w, 2);
}

// v over white by coverage a, both out of most, rounded.
uint32_t OverWhite(uint32_t v, uint32_t a, uint32_t white, uint32_t most) {
    // Adding most / 2 rounds to nearest: v 100 at a 128 over white 255 gives (12800 + 32385 + 127)
    // / 255 = 177.
    return static_cast<uint32_t>((uint64_t{v} * a + uint64_t{white} * (most - a) + most / 2) / most);
}

}  // namespace

void Flatten(Image* image) {
    const bool sixteen = image->bits == 16;
    const uint32_t most = sixteen ? 65535 : 255;
    // For Lab this serves L* only; the 16-bit neutral used for a* and b* below is 128 * 257 =
    // 32896.
    const uint32_t white = image->space == Space::Cmyk ? 0 : most;
    const unsigned channels = image->channels();
    for (uint32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->row(y);
        const uint8_t* alpha = image->alphaRow(y);
        for (uint32_t x = 0; x < image->width; ++x) {
            const uint32_t a = SampleAt(alpha, x, sixteen);
            for (unsigned c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(x) * channels + c;
                // CIELAB's white is L* 100 with a* and b* 0 (128 in the record).
                const uint32_t w = image->space == Space::Lab && c > 0 ? (sixteen ? 32896 : 128) : white;
                PutSampleAt(row, i, sixteen, OverWhite(SampleAt(row, i, sixteen), a, w, most));
            }
        }
    }
}

// The output's alpha must already be allocated for as many pixels as the input has; nothing is
// resized here.
void CopyAlpha(const Image& in, Image* out) {
    const size_t pixels = static_cast<size_t>(in.width) * in.height;
    if (out->bits == in.bits) {
        std::memcpy(out->alpha.data(), in.alpha.data(), pixels * (in.bits / 8));
        return;
    }
    for (size_t i = 0; i < pixels; ++i) {
        // The factor 257 maps 255 to exactly 65535. Going down, adding 128 rounds to nearest, so
        // 200 becomes 51400 and comes back as 200.
        PutSampleAt(out->alpha.data(), i, out->bits == 16,
                    out->bits == 16 ? SampleAt(in.alpha.data(), i, false) * 257
                                    : (SampleAt(in.alpha.data(), i, true) + 128) / 257);
    }
}
