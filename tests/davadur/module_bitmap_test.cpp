// CMTranslateRGBs: byte orders, strides, in-place work, progress and cancel.
#include <sys/mman.h>

#include <cstring>
#include <numeric>

#include "davadur_fixture.h"

namespace {

using zz::Module;

// Deterministic pixel bytes.
std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
    // The index term alone would repeat every 256 bytes; adding i >> 3 stretches the period to
    // 2048. With seed 1, byte 0 is 101 and byte 8 is (296 + 101 + 11) & 0xFF = 152.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 37 + seed * 101 + (i >> 3) * 11) & 0xFF);
    return bytes;
}

// Holds one sRGB-to-CMYK transform from the module, next to the lcms2 profiles that predict its
// results. A failed creation can't be asserted inside a member initializer, so the tests check
// xform before using it.
class DavadurBitmap : public ::testing::Test {
protected:
    zz::ProfileHandle cmykHandle = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::RefProfile press{zz::System32("color/default_cmyk.icc")};
    zz::RefProfile srgb{cmsCreate_sRGBProfile()};
    // Must stay below cmykHandle: members are initialized in declaration order, and this one takes
    // the handle's value.
    zz::Xform xform{SrgbColorSpace(), cmykHandle.get()};

    // lcms2's CMYK (C, M, Y, K bytes) for packed R, G, B bytes.
    std::vector<uint8_t> ExpectedCmyk(const std::vector<uint8_t>& rgb) {
        // Perceptual has to agree with the intent that SrgbColorSpace() asks for by default, since
        // xform is built from that. The input must be tightly packed, because the pixel count is
        // simply size / 3.
        return zz::Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, INTENT_PERCEPTUAL, rgb.data(),
                             rgb.size() / 3, 4);
    }
};

// Lays the same 64 colors out in each input order and reads each output order back through an
// index table, so a single lcms2 result serves for all eight combinations.
TEST_F(DavadurBitmap, ByteOrdersFollowThePlatformStructures) {
    ASSERT_TRUE(xform);
    constexpr DWORD kPixels = 64;
    const std::vector<uint8_t> rgb = Pattern(3 * kPixels, 1);
    const auto cmyk = ExpectedCmyk(rgb);
    // Where red, green and blue sit in one input pixel; where cyan,
    // magenta, yellow and black sit in one output pixel.
    const struct {
        BMFORMAT format;
        size_t size;
        int r, g, b;
    } inputs[] = {{BM_RGBTRIPLETS, 3, 2, 1, 0},
                  {BM_BGRTRIPLETS, 3, 0, 1, 2},
                  {BM_xRGBQUADS, 4, 2, 1, 0},
                  {BM_xBGRQUADS, 4, 0, 1, 2}};
    const struct {
        BMFORMAT format;
        int c, m, y, k;
    } outputs[] = {{BM_CMYKQUADS, 0, 1, 2, 3}, {BM_KYMCQUADS, 3, 2, 1, 0}};
    for (const auto& in : inputs) {
        // The filler stays in the fourth byte of the quad formats. A translation that took that
        // byte for a color channel would miss the expected values.
        std::vector<uint8_t> src(in.size * kPixels, 0x5A);
        for (DWORD p = 0; p < kPixels; ++p) {
            // For BM_RGBTRIPLETS, r is 2, so the red of pixel 1 goes to src[5] while it comes from
            // rgb[3].
            src[p * in.size + in.r] = rgb[3 * p];
            src[p * in.size + in.g] = rgb[3 * p + 1];
            src[p * in.size + in.b] = rgb[3 * p + 2];
        }
        for (const auto& out : outputs) {
            std::vector<uint8_t> dst(4 * kPixels, 0);
            ASSERT_TRUE(Module().rgbs(xform.get(), src.data(), in.format, kPixels, 1, 0, dst.data(), out.format, 0,
                                      nullptr, 0));
            for (DWORD p = 0; p < kPixels; ++p) {
                const uint8_t* got = &dst[4 * p];
                const uint8_t* want = &cmyk[4 * p];
                // Maps lcms2's channel order to byte positions: for BM_KYMCQUADS, channel 0 (cyan)
                // is looked up in got[3].
                const int order[4] = {out.c, out.m, out.y, out.k};
                for (int ch = 0; ch < 4; ++ch) {
                    ASSERT_NEAR(got[order[ch]], want[ch], 1)
                        << "input " << in.format << " output " << out.format << " pixel " << p << " channel " << ch;
                }
            }
        }
    }
}

// Each row pairs a module input format with the lcms2 format that reads the very same bytes, so
// the source pattern goes to both sides without any conversion.
TEST_F(DavadurBitmap, SixteenBitGrayAndLabFormats) {
    zz::RefProfile gray("/usr/share/color/icc/ghostscript/default_gray.icc");
    zz::RefProfile lab(cmsCreateLab4Profile(nullptr));
    zz::Xform fromGray(zz::FileSpace(zz::WinPath("/usr/share/color/icc/ghostscript/default_gray.icc")),
                       cmykHandle.get());
    ASSERT_TRUE(xform);
    ASSERT_TRUE(fromGray);
    constexpr DWORD kPixels = 48;
    const struct {
        const char* what;
        HCMTRANSFORM transform;
        BMFORMAT format;
        size_t size;
        cmsHPROFILE reference;
        cmsUInt32Number referenceFormat;
    } rows[] = {
        {"16-bit RGB", xform.get(), BM_16b_RGB, 6, srgb.profile, TYPE_RGB_16},
        {"Lab triplets into an RGB transform", xform.get(), BM_LabTRIPLETS, 3, lab.profile, TYPE_Lab_8},
        {"gray", fromGray.get(), BM_GRAY, 1, gray.profile, TYPE_GRAY_8},
        {"16-bit gray", fromGray.get(), BM_16b_GRAY, 2, gray.profile, TYPE_GRAY_16},
    };
    for (const auto& row : rows) {
        const std::vector<uint8_t> src = Pattern(row.size * kPixels, 7);
        std::vector<uint8_t> dst(4 * kPixels, 0);
        ASSERT_TRUE(Module().rgbs(row.transform, const_cast<uint8_t*>(src.data()), row.format, kPixels, 1, 0,
                                  dst.data(), BM_CMYKQUADS, 0, nullptr, 0))
            << row.what;
        const auto expected = zz::Reference(row.reference, row.referenceFormat, press.profile, TYPE_CMYK_8,
                                            INTENT_PERCEPTUAL, src.data(), kPixels, 4);
        for (size_t i = 0; i < dst.size(); ++i) ASSERT_NEAR(dst[i], expected[i], 1) << row.what << " byte " << i;
    }
}

TEST_F(DavadurBitmap, StridesAndRowPadding) {
    ASSERT_TRUE(xform);
    // 5 pixels of 3 bytes: rows of 15 bytes, padded to 16 with a stride of
    // 0; an explicit stride of 21 leaves 6 bytes between rows.
    constexpr DWORD kWidth = 5;
    constexpr DWORD kHeight = 4;
    for (DWORD inStride : {0u, 21u}) {
        // Mirrors the module's rule for a stride of 0: 5 * 3 = 15 bytes, rounded up to a multiple
        // of 4, gives 16.
        const DWORD step = inStride == 0 ? 16 : inStride;
        std::vector<uint8_t> src = Pattern(step * kHeight, 3);
        // Collects the pixels without the row padding, as ExpectedCmyk needs. BM_BGRTRIPLETS has
        // red first, so the three bytes can be copied in the order they stand.
        std::vector<uint8_t> packed;
        for (DWORD row = 0; row < kHeight; ++row) {
            for (DWORD p = 0; p < kWidth; ++p) {
                const uint8_t* px = &src[row * step + 3 * p];
                packed.insert(packed.end(), {px[0], px[1], px[2]});
            }
        }
        const auto expected = ExpectedCmyk(packed);
        // Output rows of 20 bytes, 4 apart beyond that.
        constexpr DWORD kOutStride = 24;
        // The filler shows whether the four bytes between output rows (24 - 20) were left alone.
        std::vector<uint8_t> dst(kOutStride * kHeight, 0xCC);
        ASSERT_TRUE(Module().rgbs(xform.get(), src.data(), BM_BGRTRIPLETS, kWidth, kHeight, inStride, dst.data(),
                                  BM_CMYKQUADS, kOutStride, nullptr, 0));
        for (DWORD row = 0; row < kHeight; ++row) {
            for (DWORD i = 0; i < 4 * kWidth; ++i) {
                ASSERT_NEAR(dst[row * kOutStride + i], expected[row * 4 * kWidth + i], 1)
                    << "stride " << inStride << " row " << row;
            }
            for (DWORD i = 4 * kWidth; i < kOutStride; ++i) {
                EXPECT_EQ(dst[row * kOutStride + i], 0xCC) << "padding written, row " << row;
            }
        }
    }
}

// Translates once into a separate buffer and once onto the input itself; both runs use the same
// transform, so the bytes must be equal, with no tolerance.
TEST_F(DavadurBitmap, OneBufferForInputAndOutput) {
    ASSERT_TRUE(xform);
    constexpr DWORD kWidth = 33;
    constexpr DWORD kHeight = 9;
    const struct {
        BMFORMAT in;
        size_t inSize;
    } rows[] = {{BM_xRGBQUADS, 4},     // as large as the output: in place
                {BM_RGBTRIPLETS, 3}};  // smaller: the output would overrun unread input
    for (const auto& row : rows) {
        // Row size rounded up to 4 bytes, as a stride of 0 implies: 33 triplets take 99 bytes and
        // become 100, 33 quads stay at 132.
        const DWORD inStride = static_cast<DWORD>((row.inSize * kWidth + 3) & ~size_t{3});
        const std::vector<uint8_t> original = Pattern(inStride * kHeight, 5);
        std::vector<uint8_t> separate(4 * kWidth * kHeight);
        ASSERT_TRUE(Module().rgbs(xform.get(), const_cast<uint8_t*>(original.data()), row.in, kWidth, kHeight, 0,
                                  separate.data(), BM_CMYKQUADS, 0, nullptr, 0));
        // Sized for the larger output, 4 * 33 * 9 = 1188 bytes. The triplet input fills only the
        // first 900, and its second row starts at byte 100, inside the 132 bytes of the first
        // output row.
        std::vector<uint8_t> shared(4 * kWidth * kHeight, 0);
        std::memcpy(shared.data(), original.data(), original.size());
        ASSERT_TRUE(Module().rgbs(xform.get(), shared.data(), row.in, kWidth, kHeight, 0, shared.data(), BM_CMYKQUADS,
                                  0, nullptr, 0));
        EXPECT_EQ(shared, separate) << "input format " << row.in;
    }
}

// What RecordProgress collects; its address travels through the callback's LPARAM, so it must
// outlive the translation call.
struct Progress {
    std::vector<std::pair<ULONG, ULONG>> calls;
    // The default is a count that calls.size() doesn't reach, so the callback keeps answering
    // TRUE.
    size_t stopAt = SIZE_MAX;  // the call that answers FALSE
};

// Records the call before deciding, so the refused call is in the list too: with stopAt at 3, the
// third call is stored and then answers FALSE.
BOOL WINAPI RecordProgress(ULONG max, ULONG current, LPARAM data) {
    auto* progress = reinterpret_cast<Progress*>(data);
    progress->calls.emplace_back(max, current);
    return progress->calls.size() != progress->stopAt;
}

// Heights below and above 100 exercise the limit of 101 calls per bitmap. The row numbers must
// rise strictly from above 0 and end at the height, so a one-row bitmap reports exactly once, as
// (1, 1).
TEST_F(DavadurBitmap, ProgressRisesToTheRowCount) {
    ASSERT_TRUE(xform);
    for (DWORD height : {1u, 7u, 100u, 1001u}) {
        constexpr DWORD kWidth = 3;
        // Three pixels take 9 bytes, padded to 12 per input row; an output row is 3 * 4 = 12 as
        // well.
        std::vector<uint8_t> src = Pattern(12 * height, 9);
        std::vector<uint8_t> dst(12 * height);
        Progress progress;
        ASSERT_TRUE(Module().rgbs(xform.get(), src.data(), BM_RGBTRIPLETS, kWidth, height, 0, dst.data(), BM_CMYKQUADS,
                                  0, RecordProgress, reinterpret_cast<LPARAM>(&progress)));
        ASSERT_FALSE(progress.calls.empty()) << height;
        EXPECT_LE(progress.calls.size(), 101u) << height;
        ULONG last = 0;
        for (const auto& [max, current] : progress.calls) {
            EXPECT_EQ(max, height);
            EXPECT_GT(current, last) << height;
            last = current;
        }
        EXPECT_EQ(last, height);
    }
}

TEST_F(DavadurBitmap, FalseFromTheCallbackCancels) {
    ASSERT_TRUE(xform);
    constexpr DWORD kWidth = 4;
    constexpr DWORD kHeight = 1000;
    std::vector<uint8_t> src = Pattern(12 * kHeight, 2);
    std::vector<uint8_t> dst(16 * kHeight, 0xEE);
    Progress progress;
    progress.stopAt = 3;
    SetLastError(0);
    EXPECT_FALSE(Module().rgbs(xform.get(), src.data(), BM_RGBTRIPLETS, kWidth, kHeight, 0, dst.data(), BM_CMYKQUADS, 0,
                               RecordProgress, reinterpret_cast<LPARAM>(&progress)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
    ASSERT_EQ(progress.calls.size(), 3u);
    // Rows after the third batch are not touched.
    const size_t done = 16 * progress.calls.back().second;
    // Guards the loop below: were the third report already the last row, there would be no
    // untouched bytes to check.
    EXPECT_LT(done, dst.size());
    EXPECT_NE(dst[done - 1], 0xEE);
    for (size_t i = done; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << "byte " << i;
}

// Each row spoils one argument of an otherwise valid 2 by 2 translation. The refusal must come
// before anything is written, which the filler in dst shows.
TEST_F(DavadurBitmap, BadArgumentsAreRefused) {
    ASSERT_TRUE(xform);
    uint8_t src[64] = {};
    uint8_t dst[64];
    const struct {
        const char* what;
        PVOID in;
        BMFORMAT inFormat;
        DWORD width;
        DWORD inStride;
        PVOID out;
        BMFORMAT outFormat;
    } rows[] = {
        {"unknown input format", src, static_cast<BMFORMAT>(0x77), 2, 0, dst, BM_CMYKQUADS},
        {"unknown output format", src, BM_RGBTRIPLETS, 2, 0, dst, static_cast<BMFORMAT>(0x7FF)},
        {"CMYK into an RGB source", src, BM_CMYKQUADS, 2, 0, dst, BM_CMYKQUADS},
        {"RGB out of a CMYK destination", src, BM_RGBTRIPLETS, 2, 0, dst, BM_xRGBQUADS},
        {"stride shorter than a row", src, BM_RGBTRIPLETS, 2, 5, dst, BM_CMYKQUADS},
        {"no source", nullptr, BM_RGBTRIPLETS, 2, 0, dst, BM_CMYKQUADS},
        {"no destination", src, BM_RGBTRIPLETS, 2, 0, nullptr, BM_CMYKQUADS},
    };
    for (const auto& row : rows) {
        std::memset(dst, 0xEE, sizeof dst);
        // Cleared for each row, so that an error left by the previous refusal can't pass for this
        // one's.
        SetLastError(0);
        EXPECT_FALSE(Module().rgbs(xform.get(), row.in, row.inFormat, row.width, 2, row.inStride, row.out,
                                   row.outFormat, 0, nullptr, 0))
            << row.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << row.what;
        EXPECT_EQ(dst[0], 0xEE) << row.what;
    }
    // An empty bitmap is done at once.
    EXPECT_TRUE(Module().rgbs(xform.get(), nullptr, BM_RGBTRIPLETS, 0, 5, 0, nullptr, BM_CMYKQUADS, 0, nullptr, 0));
}

// Address space reserved, not committed: only the pages touched cost memory.
class Reserved {
public:
    // A failed mapping leaves get() null instead of throwing; the caller has to check it before
    // use.
    explicit Reserved(size_t bytes) : bytes_(bytes) {
        void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        at_ = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
    }
    ~Reserved() {
        if (at_ != nullptr) munmap(at_, bytes_);
    }
    // A copy would unmap the same range a second time.
    Reserved(const Reserved&) = delete;
    Reserved& operator=(const Reserved&) = delete;
    uint8_t* get() const { return at_; }

private:
    size_t bytes_;
    uint8_t* at_;
};

// Translates the same 8192 colors twice, as one packed row and as a column of widely spaced rows,
// and compares the two exactly. Only the row addressing differs between the runs.
TEST_F(DavadurBitmap, BitmapsSpanningGigabytesKeepEveryRow) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
    ASSERT_TRUE(xform);
    // One pixel per row, 1 MiB apart: 8 GiB on each side, where 32-bit row
    // offsets would wrap after 4096 rows (and go negative after 2048).
    constexpr DWORD kRows = 8192;
    constexpr DWORD kStride = 1u << 20;
    // Widened before multiplying: 8192 * 2^20 is 2^33, which is 0 in 32 bits.
    Reserved src(size_t{kRows} * kStride);
    Reserved dst(size_t{kRows} * kStride);
    if (src.get() == nullptr || dst.get() == nullptr) GTEST_SKIP() << "cannot reserve 16 GiB of address space";
    std::vector<uint8_t> packed(3 * kRows);
    for (DWORD row = 0; row < kRows; ++row) {
        // The low 8 bits and the bits from 5 up together identify each of the 8192 rows. Rows 0
        // and 4096, which a 32-bit offset would confuse, share the first byte but have 0 and 128
        // in the second.
        const uint8_t pixel[3] = {static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 5), 0x40};
        std::memcpy(src.get() + size_t{row} * kStride, pixel, 3);
        std::memcpy(&packed[3 * row], pixel, 3);
    }
    std::vector<uint8_t> expected(4 * kRows);
    ASSERT_TRUE(Module().rgbs(xform.get(), packed.data(), BM_RGBTRIPLETS, kRows, 1, 0, expected.data(), BM_CMYKQUADS, 0,
                              nullptr, 0));
    ASSERT_TRUE(Module().rgbs(xform.get(), src.get(), BM_RGBTRIPLETS, 1, kRows, kStride, dst.get(), BM_CMYKQUADS,
                              kStride, nullptr, 0));
    for (DWORD row = 0; row < kRows; ++row) {
        ASSERT_EQ(std::memcmp(dst.get() + size_t{row} * kStride, &expected[4 * row], 4), 0) << "row " << row;
    }
}

}  // namespace
