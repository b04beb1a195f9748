// An image file as a stream of rows: a reader from the top a run of rows
// at a time, a writer a band of rows at a time. Each format's reader and
// writer (image_formats.h) derives from these.
#ifndef ZIZAVAZ_TOOLS_FORMATS_IMAGE_STREAM_H
#define ZIZAVAZ_TOOLS_FORMATS_IMAGE_STREAM_H

#include <cstdint>

#include "formats/image_record.h"

// An image file read from the top, a run of rows at a time.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    ImageReader() = default;
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // What the file holds, without rows: size, samples, alpha, the
    // embedded profile (or iccDamage), resolution and orientation.
    const Image& header() const { return header_; }
    uint32_t rowsRead() const { return next_; }

    // Reads the next `rows` rows (at most those left) into rows `at` to
    // at + rows - 1 of `image`, which are addressable and of the header's
    // width and samples. Fails through ToolError naming the file.
    void Read(Image* image, uint32_t at, uint32_t rows);

    // Sets iccDamage when the embedded profile is damaged: shorter than its
    // header's size field, or no 'acsp' signature.
    void CheckProfile();

protected:
    // Reads rows next_ to next_ + rows - 1 into image rows from `at`.
    virtual void ReadRows(Image* image, uint32_t at, uint32_t rows) = 0;
    Image header_;
    uint32_t next_ = 0;
};

// An image file written from the top, a band of rows at a time, to a
// temporary name; the caller renames it once Finish has returned.
class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    ImageWriter() = default;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;
    // The next band.height rows of the image.
    void Write(const Image& band) {
        WriteRows(band);
        rowsGiven_ += band.height;
    }
    // Rows given to Write whose bytes are in the file: all of them, but
    // for a writer that compresses them apart first.
    virtual uint32_t rowsStored() const { return rowsGiven_; }
    // After the last row: the file is complete and closed.
    virtual void Finish() = 0;

protected:
    virtual void WriteRows(const Image& band) = 0;
    uint32_t rowsGiven_ = 0;
};

#endif
