// CMTranslateRGBs: a bitmap from one format into another, in row batches.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "buffer_overlap.h"
#include "davadur_transform.h"
#include "win32.h"
#include "worker_pool.h"

#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "zizavaz_cmm.h"

namespace {

// The progress callback is called after each batch: at most about 100
// times, so at most every 1% of the rows, and once more at the end.
constexpr uint64_t kProgressSteps = 100;

struct BitmapSide {
    PixelLayout layout;
    uint64_t rowBytes;  // width * bytes per pixel
    uint64_t stride;    // bytes from one row to the next
    uint64_t extent;    // bytes from the first row's start to the last row's end
};

// Row length, stride and extent of one side; FALSE when the stride is
// shorter than a row or the extent does not fit the address space.
bool MeasureSide(const PixelLayout& layout, DWORD width, DWORD height, DWORD stride, BitmapSide* side) {
    side->layout = layout;
    side->rowBytes = static_cast<uint64_t>(width) * layout.bytesPerPixel;
    // A stride of 0: rows padded to a multiple of 4 bytes, as in a DIB.
    side->stride = stride != 0 ? stride : (side->rowBytes + 3) & ~static_cast<uint64_t>(3);
    if (side->stride < side->rowBytes || side->stride > UINT32_MAX) return false;
    side->extent = (static_cast<uint64_t>(height) - 1) * side->stride + side->rowBytes;
    return side->extent <= static_cast<uint64_t>(PTRDIFF_MAX);
}

// lcms2 reads each pixel before it writes that pixel's result, so one
// buffer can be translated in place when every output pixel and row is no
// longer than its input: no write reaches input not yet read.
bool InPlaceSafe(const void* source, const BitmapSide& in, const void* dest, const BitmapSide& out) {
    return source == dest && out.layout.bytesPerPixel <= in.layout.bytesPerPixel && out.stride <= in.stride;
}

// lcms2 keeps the offset of each row of one call in 32 bits (and signed
// arithmetic on it in places), so no call may span 2 GiB or more of source
// or of destination: a 6 GB page goes through in several calls.
constexpr uint64_t kMaxCallSpan = uint64_t{1} << 31;

struct BitmapRun {
    cmsHTRANSFORM xform;
    const unsigned char* source;
    unsigned char* dest;
    DWORD width;
    BitmapSide in;
    BitmapSide out;
};

// Rows [first, first + count) of the bitmap, in calls that each span less
// than kMaxCallSpan of either side; a row that alone spans that much goes in
// pieces of pixels.
void TranslateRows(const BitmapRun& run, uint64_t first, uint64_t count) {
    const uint64_t widest = run.in.rowBytes > run.out.rowBytes ? run.in.rowBytes : run.out.rowBytes;
    if (widest >= kMaxCallSpan) {
        const uint64_t widestPixel = run.in.layout.bytesPerPixel > run.out.layout.bytesPerPixel
                                         ? run.in.layout.bytesPerPixel
                                         : run.out.layout.bytesPerPixel;
        const uint64_t piece = (kMaxCallSpan - 1) / widestPixel;
        for (uint64_t row = first; row < first + count; ++row) {
            for (uint64_t pixel = 0; pixel < run.width; pixel += piece) {
                const uint64_t pixels = run.width - pixel < piece ? run.width - pixel : piece;
                cmsDoTransformLineStride(run.xform,
                                         run.source + row * run.in.stride + pixel * run.in.layout.bytesPerPixel,
                                         run.dest + row * run.out.stride + pixel * run.out.layout.bytesPerPixel,
                                         static_cast<cmsUInt32Number>(pixels), 1, 0, 0, 0, 0);
            }
        }
        return;
    }
    // The most rows whose span, (rows - 1) * stride + row bytes, stays
    // below the limit on both sides; at least one, as the row fits.
    const uint64_t inRows = (kMaxCallSpan - 1 - run.in.rowBytes) / run.in.stride + 1;
    const uint64_t outRows = (kMaxCallSpan - 1 - run.out.rowBytes) / run.out.stride + 1;
    const uint64_t perCall = inRows < outRows ? inRows : outRows;
    for (uint64_t row = first; row < first + count;) {
        const uint64_t rows = first + count - row < perCall ? first + count - row : perCall;
        cmsDoTransformLineStride(run.xform, run.source + row * run.in.stride, run.dest + row * run.out.stride,
                                 run.width, static_cast<cmsUInt32Number>(rows),
                                 static_cast<cmsUInt32Number>(run.in.stride),
                                 static_cast<cmsUInt32Number>(run.out.stride), 0, 0);
        row += rows;
    }
}

void RowsOfRun(const void* context, uint64_t first, uint64_t count) {
    TranslateRows(*static_cast<const BitmapRun*>(context), first, count);
}

struct Callback {
    PBMCALLBACKFN function;
    LPARAM data;
    DWORD height;
};

bool ReportProgress(void* context, uint64_t rowsDone) {
    const auto* callback = static_cast<const Callback*>(context);
    return callback->function(callback->height, static_cast<ULONG>(rowsDone), callback->data) != FALSE;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The checks of a bitmap's arguments against the transform, in order:
// ERROR_SUCCESS with both sides measured, or the error to fail with.
// *empty (and ERROR_SUCCESS) when the bitmap has no pixels: nothing else of
// it is looked at.
DWORD CheckBitmap(const DavadurTransform* t, DWORD inFormat, DWORD outFormat, DWORD width, DWORD height,
                  const void* source, DWORD inStride, const void* dest, DWORD outStride, BitmapSide* in,
                  BitmapSide* out, bool* empty) {
    *empty = false;
    PixelLayout inLayout;
    PixelLayout outLayout;
    if (!BitmapLayout(inFormat, &inLayout) || !BitmapLayout(outFormat, &outLayout)) return ERROR_INVALID_PARAMETER;
    // The input is in the source's space, or Lab, which any transform takes;
    // the output is in the destination's space.
    const bool inputFits = inLayout.space == t->sourceSpace || inLayout.space == cmsSigLabData;
    if (!inputFits || outLayout.space != t->destSpace) return ERROR_INVALID_PARAMETER;
    if (width == 0 || height == 0) {
        *empty = true;
        return ERROR_SUCCESS;
    }
    if (source == nullptr || dest == nullptr) return ERROR_INVALID_PARAMETER;
    if (!MeasureSide(inLayout, width, height, inStride, in) || !MeasureSide(outLayout, width, height, outStride, out)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// The rows in order on this thread, `batch` rows between progress calls.
// FALSE when the callback stopped it.
bool RunSerial(const BitmapRun& run, DWORD height, uint64_t batch, const Callback& callback) {
    for (uint64_t row = 0; row < height;) {
        const uint64_t rows = height - row < batch ? height - row : batch;
        TranslateRows(run, row, rows);
        row += rows;
        if (callback.function != nullptr && !callback.function(height, static_cast<ULONG>(row), callback.data)) {
            return false;
        }
    }
    return true;
}

// The rows over the worker threads, when the bitmap is large enough and its
// rows can go in any order: *parallel FALSE when it is left to RunSerial.
// FALSE when the callback stopped it.
bool RunParallel(const BitmapRun& run, DWORD height, uint64_t batch, Callback* callback, bool* parallel) {
    *parallel = false;
    const DWORD threads = BitmapThreads();
    // In place, a row written with a shorter stride lands on input rows
    // above it, which another band may not have read yet: such a bitmap
    // goes in order on this thread.
    const bool rowsApart = static_cast<const void*>(run.source) != run.dest || run.in.stride == run.out.stride;
    if (threads <= 1 || !rowsApart || uint64_t{run.width} * height < kParallelPixels) return true;
    // The same chunks as the progress batches when there is a callback
    // (so it is called from this thread as often as without threads).
    const uint64_t chunkRows = callback->function != nullptr ? batch : EvenChunk(height, threads);
    const bool finished = RunInBands(RowsOfRun, &run, height, chunkRows,
                                     callback->function != nullptr ? ReportProgress : nullptr, callback, parallel);
    return !*parallel || finished;
}

}  // namespace

extern "C" BOOL WINAPI CMTranslateRGBs(HCMTRANSFORM hcmTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                                       DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput,
                                       DWORD dwOutputStride, PBMCALLBACKFN pfnCallBack, LPARAM ulCallbackData) {
    DavadurTransform* t = LiveTransform(hcmTransform);
    if (t == nullptr) return Fail(ERROR_INVALID_HANDLE);
    BitmapSide in;
    BitmapSide out;
    bool empty = false;
    const DWORD refused = CheckBitmap(t, RawArgument(&bmInput), RawArgument(&bmOutput), dwWidth, dwHeight, pSrcBits,
                                      dwInputStride, pDestBits, dwOutputStride, &in, &out, &empty);
    if (refused != ERROR_SUCCESS) return Fail(refused);
    if (empty) return TRUE;

    XformLease lease;
    DWORD error = ERROR_INVALID_PROFILE;
    if (!AcquireXform(t, XformKind::Translate, in.layout.format, out.layout.format, &lease, &error)) {
        return Fail(error);
    }

    // Buffers that overlap in any other way are translated from a copy of
    // the source.
    const unsigned char* source = static_cast<const unsigned char*>(pSrcBits);
    void* copy = nullptr;
    if (BuffersOverlap(pSrcBits, in.extent, pDestBits, out.extent) && !InPlaceSafe(pSrcBits, in, pDestBits, out)) {
        copy = std::malloc(static_cast<size_t>(in.extent));
        if (copy == nullptr) {
            ReleaseXform(lease);
            return Fail(ERROR_OUTOFMEMORY);
        }
        std::memcpy(copy, pSrcBits, static_cast<size_t>(in.extent));
        source = static_cast<const unsigned char*>(copy);
    }

    const uint64_t batch = pfnCallBack != nullptr ? (dwHeight + kProgressSteps - 1) / kProgressSteps : dwHeight;
    const BitmapRun run{lease.xform, source, static_cast<unsigned char*>(pDestBits), dwWidth, in, out};
    Callback callback{pfnCallBack, ulCallbackData, dwHeight};
    bool parallel = false;
    bool finished = RunParallel(run, dwHeight, batch, &callback, &parallel);
    if (!parallel) finished = RunSerial(run, dwHeight, batch, callback);
    std::free(copy);
    ReleaseXform(lease);
    if (!finished) return Fail(ERROR_CANCELLED);
    return TRUE;
}
