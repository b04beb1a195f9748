// Large bitmaps split over the worker threads: the same bytes as one row at
// a time, progress from the caller's thread only, and cancelling.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "davadur_fixture.h"

namespace {

using zz::Module;

// Feeds reproducible pseudo-random bitmaps to Module().rgbs and compares the output byte for byte.
// The reference comes from one-row calls in the format test, from the parent's own result in the
// fork test, and from a call without a callback in the progress test. Progress is recorded in a
// Watch whose address travels in the callback's LPARAM; Observe fills it in and can ask for a
// stop.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    // The xorshift steps below map zero to zero, so the state must not start there; the + 1 keeps
    // even seed 0 usable. Seed 1 starts at 2654435762.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// The rows of a bitmap one call each: one row is below the size at which
// bitmaps are split, so this is the single-threaded result.
std::vector<uint8_t> RowByRow(HCMTRANSFORM xform, const std::vector<uint8_t>& src, BMFORMAT in, DWORD width,
                              DWORD height, DWORD inStride, BMFORMAT out, DWORD outStride, size_t outSize) {
    // The marker stays in the bytes between rows. The split run starts from the same fill, so
    // comparing whole buffers also catches padding that only one of the two ways writes.
    std::vector<uint8_t> dst(outSize, 0xA5);
    for (DWORD row = 0; row < height; ++row) {
        EXPECT_TRUE(Module().rgbs(xform, const_cast<uint8_t*>(&src[size_t{row} * inStride]), in, width, 1, inStride,
                                  &dst[size_t{row} * outStride], out, outStride, nullptr, 0));
    }
    return dst;
}

TEST(DavadurBitmapThreads, SplitBitmapsEqualRowByRowTranslation) {
    zz::ProfileHandle cmykHandle = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    auto srgbHandle = zz::ProfileHandle::StandIn(zz::System32("color/sRGB.icc"));
    const std::string gray = "/usr/share/color/icc/ghostscript/default_gray.icc";
    auto grayHandle = zz::ProfileHandle::StandIn(gray);
    zz::Xform rgbToCmyk(SrgbColorSpace(), cmykHandle.get());
    zz::Xform cmykToRgb(zz::FileSpace("default_cmyk.icc"), srgbHandle.get());
    zz::Xform grayToGray(zz::FileSpace(zz::WinPath(gray)), grayHandle.get());
    ASSERT_TRUE(rgbToCmyk && cmykToRgb && grayToGray);
    // 641 x 509 pixels: above the split size, odd rows that split unevenly.
    constexpr DWORD kWidth = 641;
    constexpr DWORD kHeight = 509;
    const struct {
        HCMTRANSFORM xform;
        BMFORMAT in;
        DWORD inPixel;
        BMFORMAT out;
        DWORD outPixel;
        DWORD inPad;  // bytes after each row
        DWORD outPad;
        // Source and destination are one buffer. With outPad 0 the output then keeps the input's
        // row spacing: 641 pixels of 6 bytes give both a stride of 3846, although an output row
        // needs only 2564.
        bool inPlace;
    } rows[] = {
        {rgbToCmyk.get(), BM_RGBTRIPLETS, 3, BM_CMYKQUADS, 4, 0, 0, false},
        {rgbToCmyk.get(), BM_BGRTRIPLETS, 3, BM_KYMCQUADS, 4, 5, 12, false},
        {rgbToCmyk.get(), BM_xRGBQUADS, 4, BM_CMYKQUADS, 4, 0, 0, true},
        {rgbToCmyk.get(), BM_xBGRQUADS, 4, BM_KYMCQUADS, 4, 8, 8, true},
        {rgbToCmyk.get(), BM_16b_RGB, 6, BM_CMYKQUADS, 4, 2, 0, false},
        {rgbToCmyk.get(), BM_16b_RGB, 6, BM_CMYKQUADS, 4, 0, 0, true},  // in place, shorter pixels
        {rgbToCmyk.get(), BM_16b_RGB, 6, BM_CMYKQUADS, 4, 0, 4, true},  // in place, shorter rows
        {rgbToCmyk.get(), BM_LabTRIPLETS, 3, BM_CMYKQUADS, 4, 1, 3, false},
        {cmykToRgb.get(), BM_CMYKQUADS, 4, BM_RGBTRIPLETS, 3, 0, 7, false},
        {cmykToRgb.get(), BM_KYMCQUADS, 4, BM_xRGBQUADS, 4, 0, 0, true},
        {cmykToRgb.get(), BM_CMYKQUADS, 4, BM_16b_RGB, 6, 0, 0, false},
        {grayToGray.get(), BM_GRAY, 1, BM_GRAY, 1, 3, 3, true},
        {grayToGray.get(), BM_16b_GRAY, 2, BM_GRAY, 1, 0, 1, false},
    };
    uint32_t seed = 1;
    for (const auto& row : rows) {
        const DWORD inStride = kWidth * row.inPixel + row.inPad;
        // In place, output rows are as far apart as input rows unless a pad
        // is given.
        const DWORD outStride = row.inPlace && row.outPad == 0 ? inStride : kWidth * row.outPixel + row.outPad;
        const std::vector<uint8_t> src = Noise(size_t{inStride} * kHeight, seed++);
        const size_t outSize = size_t{outStride} * kHeight;
        const std::vector<uint8_t> want = row.inPlace ? std::vector<uint8_t>{}
                                                      : RowByRow(row.xform, src, row.in, kWidth, kHeight, inStride,
                                                                 row.out, outStride, outSize);
        std::vector<uint8_t> got;
        if (row.inPlace) {
            // Row by row in one buffer, against the whole bitmap in place.
            std::vector<uint8_t> serial = src;
            // Ascending order matters when output rows are closer together than input rows. With
            // strides 3846 and 2568, output row r ends at byte 2568r + 2564, before input row r +
            // 1 starts, so no unread row is lost. A band starting at row 254 would write from byte
            // 652272, inside input row 169, which an earlier band may not have read yet.
            for (DWORD r = 0; r < kHeight; ++r) {
                ASSERT_TRUE(Module().rgbs(row.xform, &serial[size_t{r} * inStride], row.in, kWidth, 1, inStride,
                                          &serial[size_t{r} * outStride], row.out, outStride, nullptr, 0));
            }
            got = src;
            // The whole buffer is compared afterwards, so input bytes that shorter output rows
            // leave behind must also end up as in the serial run.
            ASSERT_TRUE(Module().rgbs(row.xform, got.data(), row.in, kWidth, kHeight, inStride, got.data(), row.out,
                                      outStride, nullptr, 0));
            EXPECT_TRUE(got == serial) << "in place, input " << row.in << " output " << row.out;
        } else {
            got.assign(outSize, 0xA5);
            ASSERT_TRUE(Module().rgbs(row.xform, const_cast<uint8_t*>(src.data()), row.in, kWidth, kHeight, inStride,
                                      got.data(), row.out, outStride, nullptr, 0));
            EXPECT_TRUE(got == want) << "input " << row.in << " output " << row.out << " pads " << row.inPad << "/"
                                     << row.outPad;
        }
    }
}

// A print spooler forks its filters: after a bitmap large enough to start
// the worker threads, a fork()ed child has none of them, and its own large
// bitmaps must still be translated (on its calling thread), not wait
// forever for workers that do not exist.
TEST(DavadurBitmapThreads, AForkedChildTranslatesLargeBitmaps) {
    zz::ProfileHandle cmykHandle = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::Xform xform(SrgbColorSpace(), cmykHandle.get());
    ASSERT_TRUE(xform);
    constexpr DWORD kWidth = 1024;
    constexpr DWORD kHeight = 600;
    std::vector<uint8_t> src = Noise(size_t{3} * kWidth * kHeight, 5);
    std::vector<uint8_t> want(size_t{4} * kWidth * kHeight, 0xEE);
    // Has to run before fork(): it supplies the reference bytes and leaves the child with the
    // module's state after a large bitmap.
    ASSERT_TRUE(Module().rgbs(xform.get(), src.data(), BM_RGBTRIPLETS, kWidth, kHeight, 0, want.data(), BM_CMYKQUADS, 0,
                              nullptr, 0));

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's verdict is its exit status: 0 for the same bytes twice.
        for (int turn = 0; turn < 2; ++turn) {
            // A fresh buffer each turn, so the second result cannot pass on the first one's bytes.
            // The second turn also covers the state the child's first call leaves.
            std::vector<uint8_t> got(want.size(), 0xEE);
            if (!Module().rgbs(xform.get(), src.data(), BM_RGBTRIPLETS, kWidth, kHeight, 0, got.data(), BM_CMYKQUADS, 0,
                               nullptr, 0)) {
                // _exit ends the child without running exit handlers or flushing stdio buffers
                // copied from the parent, and keeps it from going on into the rest of the test
                // program.
                _exit(2);
            }
            if (got != want) _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    pid_t done = 0;
    // WNOHANG makes waitpid return 0 while the child runs, which bounds the wait: 600 turns of 100
    // ms are 60 s. A blocking wait would hang along with the child.
    for (int waited = 0; waited < 600 && done == 0; ++waited) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the child's bitmap did not finish within 60 s";
    }
    // The exit code has a meaning only after a normal exit; a child ended by a signal is reported
    // here with its raw status.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the translation failed, 3: other bytes";
}

// Record of one rgbs call. The test sets caller beforehand and must keep the object alive until
// the call returns, since the callback gets only its address. With stopAt left at SIZE_MAX no stop
// is asked for.
struct Watch {
    std::thread::id caller;
    std::vector<std::pair<ULONG, ULONG>> calls;
    bool otherThread = false;
    size_t stopAt = SIZE_MAX;
};

// Logs each report and returns FALSE on exactly the call numbered stopAt. Later calls would return
// TRUE and still be logged, so a report after the stop shows up in the count.
BOOL WINAPI Observe(ULONG max, ULONG current, LPARAM data) {
    auto* watch = reinterpret_cast<Watch*>(data);
    if (std::this_thread::get_id() != watch->caller) watch->otherThread = true;
    watch->calls.emplace_back(max, current);
    return watch->calls.size() != watch->stopAt;
}

// Declaration order matters: xform is built from cmykHandle, so the handle has to come first. It
// also outlives the transform, as members are destroyed in reverse.
class DavadurBitmapThreadsProgress : public ::testing::Test {
protected:
    static constexpr DWORD kWidth = 1024;
    // 1000 rows make 1% a whole number, 10 rows, which the progress test relies on.
    static constexpr DWORD kHeight = 1000;
    zz::ProfileHandle cmykHandle = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::Xform xform{SrgbColorSpace(), cmykHandle.get()};
    std::vector<uint8_t> src = Noise(size_t{3} * kWidth * kHeight, 9);
    std::vector<uint8_t> dst = std::vector<uint8_t>(size_t{4} * kWidth * kHeight, 0xEE);
};

TEST_F(DavadurBitmapThreadsProgress, CalledFromTheCallersThreadInRowOrder) {
    ASSERT_TRUE(xform);
    Watch watch;
    watch.caller = std::this_thread::get_id();
    ASSERT_TRUE(Module().rgbs(xform.get(), src.data(), BM_RGBTRIPLETS, kWidth, kHeight, 0, dst.data(), BM_CMYKQUADS, 0,
                              Observe, reinterpret_cast<LPARAM>(&watch)));
    EXPECT_FALSE(watch.otherThread);
    ASSERT_FALSE(watch.calls.empty());
    EXPECT_LE(watch.calls.size(), 101u);
    ULONG last = 0;
    for (const auto& [max, current] : watch.calls) {
        EXPECT_EQ(max, kHeight);
        // last starts at 0, so a first report of 0 rows fails too, as does a repeated one.
        EXPECT_GT(current, last);
        EXPECT_EQ(current % 10 == 0 || current == kHeight, true) << current << ": not a whole 1% of the rows";
        last = current;
    }
    EXPECT_EQ(last, kHeight);
    std::vector<uint8_t> plain(dst.size());
    ASSERT_TRUE(Module().rgbs(xform.get(), src.data(), BM_RGBTRIPLETS, kWidth, kHeight, 0, plain.data(), BM_CMYKQUADS,
                              0, nullptr, 0));
    EXPECT_TRUE(plain == dst);
}

TEST_F(DavadurBitmapThreadsProgress, FalseStopsEveryBandAndNoThreadWritesAfterwards) {
    ASSERT_TRUE(xform);
    Watch watch;
    watch.caller = std::this_thread::get_id();
    watch.stopAt = 5;
    SetLastError(0);
    EXPECT_FALSE(Module().rgbs(xform.get(), src.data(), BM_RGBTRIPLETS, kWidth, kHeight, 0, dst.data(), BM_CMYKQUADS, 0,
                               Observe, reinterpret_cast<LPARAM>(&watch)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(watch.calls.size(), 5u);
    EXPECT_FALSE(watch.otherThread);
    // The rows reported done are written; the bands stopped well before
    // the end; and nothing is written once the call has returned.
    const size_t reported = size_t{4} * kWidth * watch.calls.back().second;
    // Samples four bytes every 4093, slightly less than the 4096-byte row, so each reported row is
    // hit and the position shifts by three bytes per row. Four bytes that still sum to 4 * 0xEE
    // count as unwritten.
    for (size_t i = 0; i < reported; i += 4093) ASSERT_NE(dst[i] + dst[i + 1] + dst[i + 2] + dst[i + 3], 4 * 0xEE);
    EXPECT_EQ(dst.back(), 0xEE) << "the last row was translated after the stop";
    // Snapshot at return, compared again after 50 ms: a worker that writes in between shows as a
    // difference.
    const std::vector<uint8_t> atReturn = dst;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(atReturn == dst) << "a band went on after the call returned";
}

}  // namespace
