// CMTranslateRGBs on bitmaps that span gigabytes: every call it makes to
// lcms2 spans less than 2 GiB of source and of destination, whichever side
// has the wider rows, and every row comes out right. This executable
// defines cmsDoTransformLineStride itself (exported, so the module's
// reference binds to it) to see each call before handing it to lcms2.
// The bitmaps lie in reserved address space: only the rows' pages are
// touched.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstring>
#include <mutex>

#include "davadur_fixture.h"

namespace {

using zz::Module;

struct Call {
    cmsUInt32Number pixels, lines, inStride, outStride;
};
std::mutex gCallsLock;
std::vector<Call> gCalls;

// Address space reserved, not committed.
struct Reserved {
    explicit Reserved(size_t size)
        : bytes(size),
          at(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    ~Reserved() {
        if (at != MAP_FAILED) munmap(at, bytes);
    }
    Reserved(const Reserved&) = delete;
    Reserved& operator=(const Reserved&) = delete;
    uint8_t* get() const { return at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at); }
    size_t bytes;
    void* at;
};

// The bytes from the start of a call's first row to the end of its last.
uint64_t Span(const Call& call, cmsUInt32Number stride, unsigned pixelBytes) {
    return uint64_t{call.lines - 1} * stride + uint64_t{call.pixels} * pixelBytes;
}

TEST(DavadurBitmapSpans, EveryCallSpansLessThan2GiBOnBothSides) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
    zz::ProfileHandle cmykHandle = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::Xform xform(SrgbColorSpace(), cmykHandle.get());
    ASSERT_TRUE(xform);
    constexpr DWORD kWidth = 5;
    constexpr DWORD kRows = 4;
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    // 8-bit RGB goes through davadur's row kernels, 16-bit through lcms2's.
    const struct {
        BMFORMAT in;
        unsigned inPixel;
        DWORD inStride;  // 0: packed
        DWORD outStride;
    } rows[] = {
        {BM_RGBTRIPLETS, 3, 0, 0xC0000000u},  // destination rows 3 GiB apart, source packed
        {BM_16b_RGB, 6, 0, 0xC0000000u},
        {BM_16b_RGB, 6, 0x20000000u, 0x30000000u},  // both wide, the destination wider
        {BM_16b_RGB, 6, 0x30000000u, 0x20000000u},  // the source wider
        {BM_RGBTRIPLETS, 3, 0xC0000000u, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.in) + ", strides " + std::to_string(row.inStride) + " and " +
                     std::to_string(row.outStride));
        const DWORD inStride = row.inStride != 0 ? row.inStride : kWidth * row.inPixel;
        const DWORD outStride = row.outStride != 0 ? row.outStride : kWidth * 4;
        std::vector<uint8_t> packed(size_t{kWidth} * row.inPixel * kRows);
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(40 + i * 13);
        std::vector<uint8_t> expected(4 * kWidth * kRows);
        ASSERT_TRUE(Module().rgbs(xform.get(), packed.data(), row.in, kWidth * kRows, 1, 0, expected.data(),
                                  BM_CMYKQUADS, 0, nullptr, 0));
        Reserved src(size_t{inStride} * (kRows - 1) + size_t{kWidth} * row.inPixel);
        Reserved dst(size_t{outStride} * (kRows - 1) + 4 * kWidth);
        if (src.get() == nullptr || dst.get() == nullptr) GTEST_SKIP() << "cannot reserve 9 GiB of address space";
        for (DWORD r = 0; r < kRows; ++r) {
            std::memcpy(src.get() + size_t{r} * inStride, &packed[size_t{kWidth} * row.inPixel * r],
                        size_t{kWidth} * row.inPixel);
        }
        {
            const std::lock_guard<std::mutex> lock(gCallsLock);
            gCalls.clear();
        }
        ASSERT_TRUE(Module().rgbs(xform.get(), src.get(), row.in, kWidth, kRows, inStride, dst.get(), BM_CMYKQUADS,
                                  outStride, nullptr, 0));
        for (DWORD r = 0; r < kRows; ++r) {
            EXPECT_EQ(std::memcmp(dst.get() + size_t{r} * outStride, &expected[4 * kWidth * r], 4 * kWidth), 0)
                << "row " << r;
        }
        const std::lock_guard<std::mutex> lock(gCallsLock);
        ASSERT_FALSE(gCalls.empty()) << "the module's calls did not come here";
        uint64_t lines = 0;
        for (const Call& call : gCalls) {
            EXPECT_LT(Span(call, call.inStride, row.inPixel), kLimit) << call.lines << " rows of " << call.inStride;
            EXPECT_LT(Span(call, call.outStride, 4), kLimit) << call.lines << " rows of " << call.outStride;
            lines += call.lines;
        }
        EXPECT_EQ(lines, kRows);
    }
}

}  // namespace

extern "C" void cmsDoTransformLineStride(cmsHTRANSFORM transform, const void* in, void* out, cmsUInt32Number pixels,
                                         cmsUInt32Number lines, cmsUInt32Number inStride, cmsUInt32Number outStride,
                                         cmsUInt32Number inPlane, cmsUInt32Number outPlane) {
    using Real = void (*)(cmsHTRANSFORM, const void*, void*, cmsUInt32Number, cmsUInt32Number, cmsUInt32Number,
                          cmsUInt32Number, cmsUInt32Number, cmsUInt32Number);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "cmsDoTransformLineStride"));
    {
        const std::lock_guard<std::mutex> lock(gCallsLock);
        gCalls.push_back({pixels, lines, inStride, outStride});
    }
    real(transform, in, out, pixels, lines, inStride, outStride, inPlane, outPlane);
}
