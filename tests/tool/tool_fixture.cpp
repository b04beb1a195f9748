/*
 * Runs the tool under test as a child process and writes and reads the images its tests feed and
 * check. Each run passes through Spawn, which redirects the standard streams to scratch files, and
 * then Collect, which waits for the child before reading those files. StartTool and WaitTool make
 * the same two steps separately, with the list behind Started holding the scratch files in
 * between. The image functions meet in Pixels, whose samples lie row after row from the top, so a
 * picture written in one format can be compared with one read from another.
 */
#include "tool_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "zz_test_support.h"

namespace zz {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file. RunToolOnTerminal
// relies on this, since its error file is never created.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Scratch files for one run's standard streams.
struct Streams {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // three paths below are built from it.
    TempDir dir;
    std::string in = dir / "stdin";
    std::string out = dir / "stdout";
    std::string err = dir / "stderr";
};

// The sanitizers reserve terabytes of address space: no limit holds them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif

// `errFd` >= 0: the child's standard error is that descriptor, not `err`;
// `addressLimit` > 0: the child's RLIMIT_AS.
int Spawn(const std::vector<std::string>& arguments, const std::string& in, const std::string& out,
          const std::string& err, int errFd = -1, uint64_t addressLimit = 0) {
    // execv wants writable char pointers, so the path and the arguments are copied into strings
    // that stay alive and unchanged until the call. All of this is built before the fork, which
    // leaves the child little more than system calls to make.
    std::vector<char*> argv;
    std::string tool = ZZ_TOOL_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fdIn = open(in.c_str(), O_RDONLY);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = errFd >= 0 ? errFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        // Set in the child, so the test process keeps its own limit, and kept across execv. Soft
        // and hard limits are equal, so the tool cannot lift the soft one later. Where
        // kAddressLimitWorks is false the request is dropped silently and the tool runs without a
        // limit.
        if (addressLimit > 0 && kAddressLimitWorks) {
            const rlimit limit{addressLimit, addressLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails; the test then sees exit status 127, as from a shell that
        // finds no command. _exit rather than exit keeps the child from running the test process's
        // exit handlers and flushing its copied stdio buffers.
        _exit(127);
    }
    return pid;
}

// Waits first and reads the files second, because they are complete only once the child has ended.
// A child either exits or is killed by a signal, so one of status and signal is set here and the
// other keeps its initial value.
ToolRun Collect(int pid, const std::string& out, const std::string& err) {
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    ToolRun run;
    // Linux reports ru_maxrss in units of 1024 bytes: 2048 becomes 2097152 bytes.
    run.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

// Streams of started tools, kept until they are waited for.
std::vector<std::pair<int, Streams*>>& Started() {
    // Each entry pairs a child's pid with Streams that StartTool allocates and WaitTool deletes;
    // the list itself frees nothing.
    static std::vector<std::pair<int, Streams*>> started;
    return started;
}

[[noreturn]] void Broken(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

// The input is written before Spawn because the child opens that file read-only. The Streams
// object has to live until Collect has returned, as the paths and the directory belong to it.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input) {
    Streams s;
    WriteFile(s.in, input);
    return Collect(Spawn(arguments, s.in, s.out, s.err), s.out, s.err);
}

ToolRun RunToolWithAddressLimit(const std::vector<std::string>& arguments, uint64_t bytes) {
    Streams s;
    // An empty file as standard input gives the tool end of file at once, instead of letting it
    // read from whatever the test was started with.
    WriteFile(s.in, std::string());
    return Collect(Spawn(arguments, s.in, s.out, s.err, -1, bytes), s.out, s.err);
}

// Only standard error is a terminal here; standard input and output are still scratch files. A
// line end the tool writes as \n arrives in err as \r\n under a terminal's default settings.
ToolRun RunToolOnTerminal(const std::vector<std::string>& arguments) {
    Streams s;
    WriteFile(s.in, std::string());
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Broken("no pseudo-terminal");
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) Broken("no pseudo-terminal");
    const int pid = Spawn(arguments, s.in, s.out, s.err, terminal);
    // The child has its own copy by now. If this one stayed open, the read below would never see
    // the terminal closed and would wait forever after the child's exit.
    close(terminal);
    // Read until the child's side closes (EIO once it has exited).
    std::string err;
    char buffer[4096];
    // Draining the terminal comes before Collect: a child that writes more than the terminal
    // buffers would block, and waiting for it first would hang both sides.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    close(master);
    ToolRun run = Collect(pid, s.out, s.err);
    // Collect found no error file, since Spawn was given a descriptor instead, so the text read
    // from the terminal takes its place.
    run.err = err;
    return run;
}

int StartTool(const std::vector<std::string>& arguments) {
    // On the heap because the child goes on using the files after this function returns; WaitTool
    // deletes it.
    auto* s = new Streams;
    WriteFile(s->in, std::string());
    const int pid = Spawn(arguments, s->in, s->out, s->err);
    Started().push_back({pid, s});
    return pid;
}

// The pid must come from StartTool and can be waited for once, as its entry is removed here. The
// Streams pointer is taken out before the erase, which invalidates the iterator, and deleted only
// after Collect has read the files.
ToolRun WaitTool(int pid) {
    auto& started = Started();
    const auto it = std::find_if(started.begin(), started.end(), [pid](const auto& p) { return p.first == pid; });
    Streams* s = it->second;
    started.erase(it);
    ToolRun run = Collect(pid, s->out, s->err);
    delete s;
    return run;
}

void WritePng(const std::string& path, const Pixels& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero, so a
    // failure in any later libpng call ends in the same exception as a file that could not be
    // opened.
    if (file == nullptr || setjmp(png_jmpbuf(png))) Broken("cannot write the fixture " + path);
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, static_cast<int>(image.bits),
                 image.channels == 1   ? PNG_COLOR_TYPE_GRAY
                 : image.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                 : image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                                       : PNG_COLOR_TYPE_RGB,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!image.icc.empty()) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, image.icc.data(),
                     static_cast<png_uint_32>(image.icc.size()));
    }
    if (image.dpi > 0) {
        // PNG stores whole pixels per metre, and adding 0.5 rounds to the nearest: 72 dpi is
        // 2834.65 per metre and is stored as 2835.
        const auto perMeter = static_cast<png_uint_32>(image.dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, perMeter, perMeter, PNG_RESOLUTION_METER);
    }
    // IFD0 with the orientation alone, little-endian.
    png_byte exif[] = {
        'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<png_byte>(image.orientation),
        0,   0,   0,  0, 0, 0, 0};
    // An orientation of 0 writes no eXIf chunk at all. Otherwise its value sits at byte 18 of the
    // block, the low byte of the single entry's value. Like the profile and the resolution, it has
    // to be set before png_write_info writes the header chunks.
    if (image.orientation != 0) png_set_eXIf_1(png, info, sizeof exif, exif);
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first while Pixels holds them low byte first, so libpng
    // swaps each pair. ReadPng does the reverse.
    if (image.bits == 16) png_set_swap(png);
    const size_t row = static_cast<size_t>(image.width) * image.channels * (image.bits / 8);
    // For an interlaced image libpng returns 7 passes and wants every full row in each of them,
    // picking out the pixels that belong to the pass itself.
    const int passes = image.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.data.data() + row * y);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void WriteBlackPng(const std::string& path, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (file == nullptr || setjmp(png_jmpbuf(png))) Broken("cannot write the fixture " + path);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Both palette entries are black, so the image is black whatever its bits are.
    png_color black[2] = {};
    png_set_PLTE(png, info, black, 2);
    png_write_info(png, info);
    // One row of packed bits, rounded up to whole bytes (10 pixels take 2), is written again for
    // each line, so memory use does not grow with the height.
    const std::vector<png_byte> row((width + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

Pixels ReadPng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (file == nullptr || setjmp(png_jmpbuf(png))) Broken("cannot read " + path);
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    // Has to follow the swap request and precede png_get_rowbytes, so that the row size describes
    // the rows as they will be delivered.
    png_read_update_info(png, info);
    Pixels p;
    p.width = png_get_image_width(png, info);
    p.height = png_get_image_height(png, info);
    p.channels = png_get_channels(png, info);
    p.bits = png_get_bit_depth(png, info);
    const size_t row = png_get_rowbytes(png, info);
    p.data.resize(row * p.height);
    for (uint32_t y = 0; y < p.height; ++y) png_read_row(png, p.data.data() + row * y, nullptr);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    // The profile's memory belongs to the info struct, so it is copied before that is destroyed.
    if (png_get_iCCP(png, info, &name, &compression, &icc, &iccSize) != 0) p.icc.assign(icc, icc + iccSize);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return p;
}

Pixels ReadTiff(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) Broken("cannot open " + path);
    Pixels p;
    uint16_t samples = 0, bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
    float x = 0;
    uint16_t unit = RESUNIT_INCH;
    uint16_t orientation = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Any unit but centimetres counts as inches, which is also the default when the tag is absent.
    // 100 pixels per centimetre give 254 dpi. Without a resolution tag, dpi keeps its initial
    // value.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) p.dpi = unit == RESUNIT_CENTIMETER ? x * 2.54 : x;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation)) p.orientation = orientation;
    // 0 strips tells a test that the file is tiled.
    p.strips = TIFFIsTiled(tif) ? 0 : TIFFNumberOfStrips(tif);
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0) p.extraSample = kinds[0];
    p.channels = samples;
    p.bits = bits;
    const size_t row = static_cast<size_t>(TIFFScanlineSize(tif));
    p.data.resize(row * p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
        // libtiff reads scanlines from files in strips only, so a tiled file ends here as an
        // exception too.
        if (TIFFReadScanline(tif, p.data.data() + row * y, y, 0) < 0) Broken("damaged " + path);
    }
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc)) {
        p.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
    }
    TIFFClose(tif);
    return p;
}

Pixels ReadJpeg(const std::string& path, bool cmyk) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) Broken("cannot open " + path);
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // Must come before jpeg_read_header, which otherwise skips the APP2 markers that
    // jpeg_read_icc_profile later joins into the profile.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // Density unit 1 is per inch and 2 per centimetre. With any other unit the numbers give only a
    // pixel aspect ratio, so dpi becomes 0.
    const double jfif = info.density_unit == 1 ? info.X_density : info.density_unit == 2 ? info.X_density * 2.54 : 0;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    Pixels p;
    p.width = info.output_width;
    p.height = info.output_height;
    p.channels = cmyk ? 4 : 3;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
        p.icc.assign(icc, icc + iccSize);
        // The library allocates the joined profile with malloc and leaves freeing it to the
        // caller.
        std::free(icc);
    }
    p.data.resize(static_cast<size_t>(p.width) * p.height * p.channels);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = p.data.data() + static_cast<size_t>(info.output_scanline) * p.width * p.channels;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    if (cmyk) {
        // Undoes the inversion WriteAdobeCmykJpeg applies: an ink value of 200 is stored as 55 and
        // comes back as about 200, JPEG being lossy.
        for (uint8_t& b : p.data) b = static_cast<uint8_t>(255 - b);
    }
    p.dpi = jfif;
    return p;
}

namespace {

// An 8-bit contiguous TIFF open for writing, its size and samples set.
TIFF* StartTiff(const std::string& path, const Pixels& image, uint16_t samples, uint16_t photometric) {
    // Samples are declared 8-bit whatever image.bits says. The caller still has to choose strips
    // or tiles before writing pixels, and has to close the handle.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) Broken("cannot write " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    return tif;
}

}  // namespace

void WriteRgbTiff(const std::string& path, const Pixels& image) {
    TIFF* tif = StartTiff(path, image, 3, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
        // The row is copied because TIFFWriteScanline takes a writable buffer, while the image is
        // const.
        std::memcpy(row.data(), &image.data[static_cast<size_t>(y) * row.size()], row.size());
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) Broken("cannot write " + path);
    }
    TIFFClose(tif);
}

void WriteTiledCmykTiff(const std::string& path, const Pixels& image) {
    TIFF* tif = StartTiff(path, image, 4, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()), image.icc.data());
    std::vector<uint8_t> tile(16 * 16 * 4);
    for (uint32_t ty = 0; ty < image.height; ty += 16) {
        for (uint32_t tx = 0; tx < image.width; tx += 16) {
            // Tiles at the right and bottom edges are only partly covered by the image. Clearing
            // first makes the rest zero instead of leftovers from the tile before.
            std::fill(tile.begin(), tile.end(), 0);
            for (uint32_t y = ty; y < std::min(ty + 16, image.height); ++y) {
                for (uint32_t x = tx; x < std::min(tx + 16, image.width); ++x) {
                    // Tile rows are 16 pixels apart, image rows image.width apart. In an image 20
                    // wide, pixel (17, 3) lies in the tile at (16, 0): it goes from byte (3 * 20 +
                    // 17) * 4 = 308 to byte (3 * 16 + 1) * 4 = 196.
                    std::memcpy(&tile[((y - ty) * 16 + (x - tx)) * 4], &image.data[(y * image.width + x) * 4], 4);
                }
            }
            TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
    }
    TIFFClose(tif);
}

// A `tile` of 0 writes strips of 16 rows; any other value is the edge of square tiles and must be
// a multiple of 16, as TIFF requires (1088 is 68 * 16). `extraSample` is used only with 4
// channels, to say what the fourth one means.
void WriteTiff(const std::string& path, const Pixels& image, uint32_t tile, uint16_t extraSample) {
    const uint16_t channels = static_cast<uint16_t>(image.channels);
    TIFF* tif = StartTiff(path, image, channels, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (channels == 4) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &extraSample);
    const size_t pixel = channels;
    if (tile == 0) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        for (uint32_t y = 0; y < image.height; ++y) {
            std::vector<uint8_t> row(&image.data[y * image.width * pixel], &image.data[(y + 1) * image.width * pixel]);
            if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) Broken("cannot write " + path);
        }
        TIFFClose(tif);
        return;
    }
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    std::vector<uint8_t> buffer(size_t{tile} * tile * pixel);
    for (uint32_t ty = 0; ty < image.height; ty += tile) {
        for (uint32_t tx = 0; tx < image.width; tx += tile) {
            std::fill(buffer.begin(), buffer.end(), 0);
            for (uint32_t y = ty; y < std::min(ty + tile, image.height); ++y) {
                // Keeps the copy inside the image: for 300 RGB pixels in a tile 1088 wide, each
                // row copies 900 bytes, while rows in the tile buffer start 3264 bytes apart.
                const uint32_t cols = std::min(tile, image.width - tx);
                std::memcpy(&buffer[(y - ty) * tile * pixel], &image.data[(y * image.width + tx) * pixel],
                            cols * pixel);
            }
            if (TIFFWriteTile(tif, buffer.data(), tx, ty, 0, 0) < 0) Broken("cannot write " + path);
        }
    }
    TIFFClose(tif);
}

void WriteAdobeCmykJpeg(const std::string& path, const Pixels& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Broken("cannot write " + path);
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // Takes its choices from in_color_space, which must be set by now, and would overwrite any
    // setting made earlier, so quality and the Adobe marker follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    info.write_Adobe_marker = TRUE;
    jpeg_start_compress(&info, TRUE);
    // The profile goes into markers ahead of the pixel data, so this belongs after
    // jpeg_start_compress and before the first scanline.
    jpeg_write_icc_profile(&info, image.icc.data(), static_cast<unsigned int>(image.icc.size()));
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    while (info.next_scanline < info.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(255 - image.data[info.next_scanline * row.size() + i]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// A directory that cannot be opened gives an empty list, just like one without entries. The names
// are sorted because readdir returns them in no fixed order.
std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (d != nullptr) {
        const dirent* e = readdir(d);
        if (e == nullptr) break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    if (d != nullptr) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bundled(const char* name) { return std::string(ZZ_SYSTEM32_DIR) + "/color/" + name; }

bool Matches(const std::string& text, const std::string& pattern) {
    // Searches rather than matching the whole text, so a pattern may hit anywhere unless it is
    // anchored with ^ or $, and literal brackets and dots need escaping.
    return std::regex_search(text, std::regex(pattern));
}

// Computes expected pixels by calling Little CMS directly. `count` is in pixels, not bytes. The
// formats must describe the buffers exactly, and `proof` may be null for a plain transform.
std::vector<uint8_t> Reference(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out, cmsUInt32Number outFormat,
                               const std::vector<uint8_t>& pixels, size_t count, cmsHPROFILE proof) {
    // The proof profile takes effect only with cmsFLAGS_SOFTPROOFING; without that flag the
    // library makes an ordinary transform.
    cmsHTRANSFORM xform = proof != nullptr
                              ? cmsCreateProofingTransform(in, inFormat, out, outFormat, proof, INTENT_PERCEPTUAL,
                                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING)
                              : cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL, 0);
    // Ten pixels of 16-bit CMYK take 10 * 4 * 2 = 80 bytes. Extra channels such as alpha are not
    // counted, so outFormat must have none.
    std::vector<uint8_t> result(count * T_CHANNELS(outFormat) * T_BYTES(outFormat));
    cmsDoTransform(xform, pixels.data(), result.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(xform);
    return result;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned bits) {
    // Buffers of different sizes give 1048576, more than two 16-bit samples can differ (65535), so
    // a check against a tolerance fails instead of comparing only a part.
    if (a.size() != b.size()) return 1 << 20;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i += bits / 8) {
        int x = a[i];
        int y = b[i];
        if (bits == 16) {
            uint16_t u = 0, v = 0;
            std::memcpy(&u, &a[i], 2);
            std::memcpy(&v, &b[i], 2);
            x = u;
            y = v;
        }
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

// The picture depends on the arguments alone, so two calls give equal data. Width and height must
// be at least 2, because the ramps divide by one less than each.
Pixels ColorFixture(uint32_t width, uint32_t height, unsigned bits) {
    Pixels p{width, height, 3, bits, {}, {}, 0};
    p.data.resize(static_cast<size_t>(width) * height * 3 * (bits / 8));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Values span 16 bits: red rises from 0 to 65535 across a row, green does so down the
            // image, and blue jumps between neighbours. At (1, 1) blue is 20 * 997 = 19940.
            const unsigned v[3] = {x * 65535 / (width - 1), y * 65535 / (height - 1), (x * 7 + y * 13) * 997 % 65536};
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 3 + c;
                if (bits == 16) {
                    const uint16_t w = static_cast<uint16_t>(v[c]);
                    std::memcpy(&p.data[i * 2], &w, 2);
                } else {
                    // Keeps the high byte, so both depths show the same picture: 65535 becomes 255
                    // and 19940 becomes 77.
                    p.data[i] = static_cast<uint8_t>(v[c] >> 8);
                }
            }
        }
    }
    return p;
}

// Each line gives one row, even an empty one, so a row's index is its line's index. Reading a line
// stops at the first word that is not a number: "1 2 x 3" gives 1 and 2.
std::vector<std::vector<double>> ParseRows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<double> row;
        double v = 0;
        while (words >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// The command runs through the shell and only its standard output is returned. Its exit status is
// dropped, and a command that could not be started looks like one that printed nothing.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, got);
    pclose(p);
    return out;
}

}  // namespace zz
