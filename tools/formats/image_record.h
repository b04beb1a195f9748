// The image record the readers fill and the writers take: packed rows of
// interleaved samples, 8 or 16 bits (16-bit samples in this machine's byte
// order, as the library's 16-bit bitmap formats take them), with the ICC
// profile the file carried. It calls nothing of the formats: the readers
// and writers (image_formats.h) use it, and the dispatch by format
// (image.h) uses them.
#ifndef ZIZAVAZ_TOOLS_FORMATS_IMAGE_RECORD_H
#define ZIZAVAZ_TOOLS_FORMATS_IMAGE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The color spaces of the tool's data: an image's samples are gray, RGB,
// CMYK or (in TIFF) Lab; Other occurs in profiles only.
enum class Space { Gray, Rgb, Cmyk, Lab, Other };

const char* SpaceName(Space space);

// The most pixels a reader takes unless told otherwise (convert
// --max-pixels): a file may declare up to 2^32 - 1 in each direction in a
// few bytes.
constexpr uint64_t kDefaultMaxPixels = 1000000000;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    Space space = Space::Rgb;  // Gray, Rgb, Cmyk or Lab (the ICC's 8- and 16-bit encodings)
    unsigned bits = 8;         // 8 or 16
    // The rows: a whole image holds all height rows (ReadImage grows them
    // as they arrive, GrowRows); a band of a streamed image holds its own
    // height of rows (BandOf); a header none.
    std::vector<uint8_t> data;
    std::vector<uint8_t> icc;  // the embedded profile; empty when none
    // Why the file's embedded profile cannot be used, in words (it was
    // there but damaged); empty when it can, or when there is none.
    std::string iccDamage;

    // Pixels per unit across and down, as the file gave them; 0 when it
    // gave none. The unit as TIFF's ResolutionUnit numbers it: 1 none (an
    // aspect ratio only), 2 inch, 3 centimeter.
    double xResolution = 0;
    double yResolution = 0;
    unsigned resolutionUnit = 2;
    // How the rows are to be shown, as TIFF and EXIF number it (1 the
    // rows top to bottom, left to right; 2 to 8 mirrored and rotated); 0
    // when the file did not say.
    unsigned orientation = 0;

    // An alpha sample per pixel, of the colors' bits, kept apart from
    // them so that the conversion sees colors only: rows of width samples,
    // grown with the colors by GrowRows when hasAlpha is set.
    bool hasAlpha = false;
    std::vector<uint8_t> alpha;
    // The file stored the colors premultiplied by the alpha (TIFF's
    // associated alpha). The rows hold them straight all the same, so that
    // they convert and composite as colors; a writer whose format can say
    // so (TIFF) stores them premultiplied again, the others straight.
    bool associatedAlpha = false;

    unsigned channels() const;
    size_t bytesPerPixel() const { return channels() * (bits / 8); }
    size_t rowBytes() const { return static_cast<size_t>(width) * bytesPerPixel(); }
    uint8_t* row(uint32_t y) { return data.data() + rowBytes() * y; }
    const uint8_t* row(uint32_t y) const { return data.data() + rowBytes() * y; }
    size_t alphaRowBytes() const { return static_cast<size_t>(width) * (bits / 8); }
    uint8_t* alphaRow(uint32_t y) { return alpha.data() + alphaRowBytes() * y; }
    const uint8_t* alphaRow(uint32_t y) const { return alpha.data() + alphaRowBytes() * y; }
};

// Row `y` of a file's interleaved samples, `strideBytes` a pixel, into the
// image: the first rowBytes/width bytes of each pixel are its colors, and
// with hasAlpha the sample at `alphaOffset` bytes is its alpha.
void SplitRow(const uint8_t* src, size_t strideBytes, size_t alphaOffset, Image* image, uint32_t y);

// Row `y` as a file stores it: the colors of each pixel, then its alpha
// when the image has one. `out` holds rowBytes + alphaRowBytes bytes.
void JoinRow(const Image& image, uint32_t y, uint8_t* out);

class TaskPool;

// How a writer stores an image. Compression and the pool concern TIFF.
enum class Compression { None, Deflate, Lzw };
struct WriteOptions {
    Compression compression = Compression::Deflate;
    // libdeflate's level: with 1 MiB strips, 7 stores the CMYK pixels of
    // each of 16 photos (Debian's mate-backgrounds) in no more bytes than
    // lcms2's tificc writing deflate with prediction (zlib's default
    // level). 6 converts them in a quarter less time but writes more than
    // tificc on 5 of them (up to 3 %); 8 saves another 0.9 % in 1.7 times
    // the time (bench/README.md).
    int level = 7;
    // Strips are compressed on the pool's threads; on the writing thread
    // when null.
    TaskPool* pool = nullptr;
};

// A reader's image of the size and samples its file declares, with no rows
// yet. Fails through ToolError (with `context`) for an empty size, one
// whose rows or total overflow what the library's DWORD strides or this
// machine's memory can address, or more than `maxPixels` pixels.
void DeclareSize(Image* image, uint64_t width, uint64_t height, Space space, unsigned bits, uint64_t maxPixels,
                 const std::string& context);

// Makes rows 0 to rows - 1 (at most the height) addressable, keeping those
// read so far. The buffer grows by doubling, so memory follows the data
// that arrived, never the size a file merely declares.
void GrowRows(Image* image, uint32_t rows);

// A band of `rows` rows of images like `header`: its width, samples and
// alpha, height `rows`, the rows sized (and zero); no profile.
Image BandOf(const Image& header, uint32_t rows);

// An image of `image`'s size, samples and alpha, with no rows and no
// profile: the header a writer or a whole read starts from.
Image ShapeOf(const Image& image);

// Rows per band of a streamed image: about a million pixels, at least one
// row, at most the height.
uint32_t BandRows(const Image& header);

#endif
