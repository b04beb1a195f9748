// Image files as the commands see them: the format by a file's first bytes
// or an output's name, and reading and writing through the format's reader
// and writer (image_formats.h). Failures go through ToolError.
#ifndef ZIZAVAZ_TOOLS_IMAGE_H
#define ZIZAVAZ_TOOLS_IMAGE_H

#include <memory>
#include <string>

#include "image_record.h"

// The file formats, by what a file starts with or what an output name ends in.
enum class Format { Png, Tiff, Jpeg, Netpbm, Unknown };

Format FormatOfName(const std::string& path);
const char* FormatName(Format format);

// Whether `format` can hold images of `space` (and, for Netpbm, a name
// ending in .ppm holds RGB only); *holds lists what it can hold.
bool FormatHolds(Format format, const std::string& path, Space space, std::string* holds);

// Whether `format` (named `path`) stores an alpha channel: PNG, TIFF and
// PAM do, JPEG and PPM do not.
bool FormatHoldsAlpha(Format format, const std::string& path);

// Whether the image file at `path` has an alpha channel, from its header
// alone (PNG color type or tRNS, TIFF extra samples, PAM tuple type);
// false when it cannot tell, and reading then says what is wrong.
bool HasAlpha(const std::string& path);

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

    // Sets iccDamage when the embedded profile is damaged (ProfileDamage).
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

// Opens any supported image of at most `maxPixels` pixels, reading its
// header; every failure names `path` and says in words what is wrong. An
// embedded profile that cannot be used is no failure here: iccDamage says
// why, and the command decides (a --from profile stands in for it).
std::unique_ptr<ImageReader> OpenImage(const std::string& path, uint64_t maxPixels = kDefaultMaxPixels);

// Creates `file` (a temporary name) for an image like `header` (its size,
// samples, alpha, profile, resolution and orientation) in `format`; `shown`
// names the output in messages. The header's icc bytes are embedded where
// the format can carry them.
std::unique_ptr<ImageWriter> CreateImage(const Image& header, Format format, const std::string& file,
                                         const std::string& shown, const WriteOptions& options = {});

// A whole image, read or written through the above.
Image ReadImage(const std::string& path, uint64_t maxPixels = kDefaultMaxPixels);
void WriteImage(const Image& image, Format format, const std::string& file, const std::string& shown,
                const WriteOptions& options = {});

#endif
