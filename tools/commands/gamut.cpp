// zizavaz gamut PROFILE... -o OUT.svg: each profile's device surface (the
// RGB cube's faces; for CMYK the CMY cube at each level of black, cut by
// the ink limits) translated to Lab through CreateColorTransformA to the
// bundled XYZ profile and TranslateColors, turned into a body in CIELAB
// (gamut_geometry.h) and drawn (gamut_svg.h): outlines at lightness slices,
// projected onto a*b*, and per hue in the lightness-chroma plane; with the
// body's volume in cubic CIELAB units printed, or all of it as JSON.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "formats/big_endian.h"
#include "formats/image.h"
#include "gamut/gamut_geometry.h"
#include "gamut/gamut_svg.h"
#include "support/color_values.h"
#include "support/errors.h"
#include "support/library_calls.h"
#include "support/progress.h"
#include "support/temp_files.h"

namespace {

using Json = nlohmann::ordered_json;

// Colors go to XYZ, whose 16-bit encoding (1.15 fixed point) holds the
// whole of every real gamut, where 16-bit Lab stops at a*, b* = +-128 and
// would clip wide RGB spaces; Lab follows from XYZ against the D50 white.
constexpr char kXyzProfile[] = "LCMSXYZI.ICM";
constexpr double kPi = 3.14159265358979323846;
// Directions a cube face of the body holds, hue steps of an outline, and
// lightness-chroma steps from the bottom of the neutral axis to its top.
constexpr unsigned kCells = 128;
constexpr unsigned kHues = 1440;
constexpr unsigned kHueSteps = 720;
// Colors per TranslateColors call.
constexpr size_t kBatch = 65536;
// Colors above this many get a progress bar.
constexpr size_t kProgressColors = 50000;
// An image's colors are thinned to at most this many points.
constexpr size_t kImagePoints = 4000;

struct GamutOptions {
    std::vector<std::string> profiles;
    std::string out;
    std::string intent = "relative";
    std::string slices = "25,50,75";
    std::string hues;
    std::string image;
    double inkLimit = 0;  // percent; 0: read from the profile
    unsigned resolution = 32;
    bool json = false;
    bool quiet = false;
};

// The comma-separated numbers of an option, each within [low, high].
std::vector<double> NumberList(const std::string& text, const char* option, double low, double high) {
    std::vector<double> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        word.erase(0, word.find_first_not_of(" \t"));
        word.erase(word.find_last_not_of(" \t") + 1);
        double value = 0;
        if (!word.empty()) {
            if (!ParseNumber(word, &value) || value < low || value > high) {
                char range[64];
                std::snprintf(range, sizeof range, "%g to %g", low, high);
                throw UsageError(std::string(option) + " takes numbers from " + range + ", not " + Quoted(word));
            }
            numbers.push_back(value);
        }
        start = end + 1;
    }
    if (numbers.empty()) throw UsageError(std::string(option) + " needs at least one number");
    return numbers;
}

// A COLOR of `space` from channel values 0..1.
COLOR DeviceColor(Space space, const std::array<double, 4>& c) {
    COLOR color{};
    WORD w[4];
    for (int i = 0; i < 4; ++i) w[i] = static_cast<WORD>(std::lround(std::clamp(c[i], 0.0, 1.0) * 65535));
    // GRAYCOLOR, RGBCOLOR and CMYKCOLOR are 1, 3 or 4 words in order.
    std::memcpy(&color, w, ChannelsOf(space) * sizeof(WORD));
    return color;
}

LabPoint LabOf(const COLOR& c) {
    constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};
    const double xyz[3] = {c.XYZ.X / 32768.0, c.XYZ.Y / 32768.0, c.XYZ.Z / 32768.0};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double t = xyz[i] / kWhite[i];
        f[i] = t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

// Translates `colors` of `in` to `outType` through `transform`, a batch at
// a time, drawing `progress`.
std::vector<COLOR> TranslateAll(HTRANSFORM transform, const std::vector<COLOR>& colors, Space in, COLORTYPE outType,
                                const std::string& context, Progress* progress) {
    std::vector<COLOR> out(colors.size());
    for (size_t i = 0; i < colors.size(); i += kBatch) {
        const auto count = static_cast<DWORD>(std::min(kBatch, colors.size() - i));
        SetLastError(0);
        if (!TranslateColors(transform, const_cast<COLOR*>(colors.data() + i), count, ColorTypeOf(in),
                             out.data() + i, outType)) {
            FailWin32(context, GetLastError());
        }
        if (progress != nullptr) progress->Update(i + count, colors.size());
    }
    return out;
}

// The text of the profile's 'desc' element: a textDescriptionType's ASCII
// (count at byte 8, text from 12) or a multiLocalizedUnicodeType's first
// (else English) record of big-endian UTF-16 (records from byte 16: language
// 2, country 2, length 4, offset 4). Empty when there is none.
std::string Description(const Profile& profile) {
    constexpr TAGTYPE kDesc = 0x63736564;  // 'desc' in file order, read little-endian
    DWORD size = 0;
    if (GetColorProfileElement(profile.handle(), kDesc, 0, &size, nullptr, nullptr) || size < 12 || size > 1 << 20) {
        return "";
    }
    std::vector<uint8_t> e(size);
    SetLastError(0);
    if (!GetColorProfileElement(profile.handle(), kDesc, 0, &size, e.data(), nullptr)) return "";
    e.resize(size);
    std::string text;
    if (std::memcmp(e.data(), "desc", 4) == 0) {
        const uint32_t count = BigEndian32(&e[8]);
        for (uint32_t i = 0; i < count && 12 + i < e.size() && e[12 + i] != 0; ++i) text += static_cast<char>(e[12 + i]);
    } else if (std::memcmp(e.data(), "mluc", 4) == 0 && e.size() >= 16) {
        const uint32_t records = BigEndian32(&e[8]);
        const uint32_t recordSize = BigEndian32(&e[12]);
        size_t chosen = 16;
        for (uint32_t r = 0; r < records && 16 + static_cast<size_t>(r) * recordSize + 12 <= e.size(); ++r) {
            if (std::memcmp(&e[16 + static_cast<size_t>(r) * recordSize], "en", 2) == 0) {
                chosen = 16 + static_cast<size_t>(r) * recordSize;
                break;
            }
        }
        if (records == 0 || chosen + 12 > e.size()) return "";
        const uint32_t length = BigEndian32(&e[chosen + 4]);
        const uint32_t offset = BigEndian32(&e[chosen + 8]);
        for (uint64_t i = offset; i + 1 < uint64_t{offset} + length && i + 1 < e.size(); i += 2) {
            const unsigned c = BigEndian16(&e[i]);
            if (c == 0) break;
            // UTF-8 of the Basic Multilingual Plane; a surrogate becomes '?'.
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else if (c < 0x800) {
                text += static_cast<char>(0xC0 | c >> 6);
                text += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c < 0xE000) {
                text += '?';
            } else {
                text += static_cast<char>(0xE0 | c >> 12);
                text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    return text;
}

// One profile's gamut, measured and outlined.
struct Gamut {
    std::string argument;
    std::string description;
    Space space = Space::Rgb;
    double inkLimit = 0;    // percent, CMYK only
    double blackLimit = 0;  // percent, CMYK only
    double volume = 0;
    LabPoint white, black;
    std::vector<std::vector<PlotPoint>> slices;
    std::vector<PlotPoint> projection;
    std::vector<std::vector<PlotPoint>> hues;
    std::vector<PlotPoint> cusps;  // (C*, L*) per hue
    std::vector<LabPoint> primaries;  // R, Y, G, C, B, M (none for gray)
    std::unique_ptr<RadialGamut> body;  // none for gray
    std::vector<LabPoint> ramp;         // gray only
};

// The most ink, and the most black, the profile's own separation lays
// down: the largest channel sums of a grid of Lab colors translated to it.
void InkLimits(const Profile& profile, const std::string& context, double* total, double* black) {
    const Transform toCmyk(SourceColorSpace("", LCS_GM_GRAPHICS, context), profile, nullptr, context);
    std::vector<COLOR> lab;
    for (int L = 0; L <= 100; L += 4) {
        for (int a = -128; a <= 127; a += 8) {
            for (int b = -128; b <= 127; b += 8) {
                COLOR c{};
                c.Lab = LABCOLOR{static_cast<WORD>(L * 655.35), static_cast<WORD>((a + 128) * 257),
                                 static_cast<WORD>((b + 128) * 257)};
                lab.push_back(c);
            }
        }
    }
    const std::vector<COLOR> cmyk = TranslateAll(toCmyk.handle(), lab, Space::Lab, COLOR_CMYK, context, nullptr);
    unsigned most = 0;
    unsigned mostBlack = 0;
    for (const COLOR& c : cmyk) {
        most = std::max(most, unsigned{c.cmyk.cyan} + c.cmyk.magenta + c.cmyk.yellow + c.cmyk.black);
        mostBlack = std::max(mostBlack, unsigned{c.cmyk.black});
    }
    // Whole percents, as limits are stated.
    *total = std::round(most * 100.0 / 65535);
    *black = std::round(mostBlack * 100.0 / 65535);
}

// The lightness-chroma outline at each hue, and its cusp (the point of
// most chroma); the gray axis for a gray profile.
void AddHueOutlines(const std::vector<double>& angles, Gamut* g) {
    if (!g->body) {
        std::vector<PlotPoint> axis;
        for (const LabPoint& p : g->ramp) axis.push_back({std::hypot(p.a, p.b), p.L});
        g->hues.assign(angles.size(), axis);
        return;
    }
    for (double h : angles) {
        g->hues.push_back(g->body->HueOutline(h, kHueSteps));
        g->cusps.push_back(*std::max_element(g->hues.back().begin(), g->hues.back().end(),
                                             [](const PlotPoint& p, const PlotPoint& q) { return p.x < q.x; }));
    }
}

Gamut MeasureGamut(const std::string& argument, const GamutOptions& o, LONG gamutMatch, const Profile& xyz,
                   const std::vector<double>& lightnesses, const std::vector<double>* hueAngles) {
    Gamut g;
    g.argument = argument;
    const Profile profile(argument, Profile::Use::Read);  // a device link gets its own words below
    const auto* header = reinterpret_cast<const uint8_t*>(&profile.header());
    const std::string context = "cannot measure the gamut of " + Quoted(argument);
    if (std::memcmp(header + 12, "link", 4) == 0) Fail(context, "it is a device link, which has no gamut of its own");
    if (std::memcmp(header + 12, "nmcl", 4) == 0) Fail(context, "it is a named color profile, not a device's");
    if (std::memcmp(header + 12, "abst", 4) == 0) Fail(context, "it is an abstract profile, not a device's");
    g.space = profile.dataSpace();
    if (g.space != Space::Rgb && g.space != Space::Cmyk && g.space != Space::Gray) {
        Fail(context, "its color space is not RGB, CMYK or gray");
    }
    g.description = Description(profile);

    DeviceSurface surface;
    if (g.space == Space::Rgb) {
        surface = RgbSurface(o.resolution);
    } else if (g.space == Space::Cmyk) {
        InkLimits(profile, context, &g.inkLimit, &g.blackLimit);
        if (o.inkLimit > 0) g.inkLimit = o.inkLimit;
        g.blackLimit = std::min(g.blackLimit, g.inkLimit);
        surface = CmykSurface(o.resolution, std::min(2 * o.resolution + 1, 129u), g.inkLimit / 100, g.blackLimit / 100);
    } else {
        surface = GraySurface(o.resolution * 4);
    }
    // The primaries and secondaries, then white and black, ride along.
    std::vector<std::array<double, 4>> extra;
    if (g.space == Space::Rgb) {
        extra = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
    } else if (g.space == Space::Cmyk) {
        extra = {{0, 1, 1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};
    } else {
        extra = {{1, 0, 0, 0}};
    }
    std::vector<COLOR> device;
    device.reserve(surface.colors.size() + extra.size());
    for (const auto& c : surface.colors) device.push_back(DeviceColor(g.space, c));
    for (const auto& c : extra) device.push_back(DeviceColor(g.space, c));

    const Transform transform(SourceColorSpace(LibraryName(argument), gamutMatch, context), xyz, nullptr, context);
    std::vector<COLOR> labColors;
    {
        Progress progress("sampling " + argument, device.size() >= kProgressColors && ProgressWanted(o.quiet),
                          "colors");
        labColors = TranslateAll(transform.handle(), device, g.space, COLOR_XYZ, context, &progress);
    }
    std::vector<LabPoint> vertices(surface.colors.size());
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = LabOf(labColors[i]);
    for (size_t i = 0; i + 1 < extra.size(); ++i) g.primaries.push_back(LabOf(labColors[vertices.size() + i]));
    g.white = LabOf(labColors.back());
    g.black = *std::min_element(vertices.begin(), vertices.end(),
                                [](const LabPoint& p, const LabPoint& q) { return p.L < q.L; });

    if (g.space == Space::Gray) {
        // A line along the neutral axis: no volume; each slice is the
        // ramp's one color at that lightness.
        g.ramp = vertices;
        for (double L : lightnesses) {
            std::vector<PlotPoint> point;
            for (size_t i = 0; i + 1 < vertices.size(); ++i) {
                const LabPoint& p = vertices[i];
                const LabPoint& q = vertices[i + 1];
                if ((p.L - L) * (q.L - L) > 0 || p.L == q.L) continue;
                const double t = (L - p.L) / (q.L - p.L);
                point.push_back({p.a + t * (q.a - p.a), p.b + t * (q.b - p.b)});
                break;
            }
            g.slices.push_back(point);
        }
        for (const LabPoint& p : vertices) g.projection.push_back({p.a, p.b});
        if (hueAngles != nullptr) AddHueOutlines(*hueAngles, &g);
        return g;
    }

    const LabPoint center{(g.white.L + g.black.L) / 2, (g.white.a + g.black.a) / 2, (g.white.b + g.black.b) / 2};
    g.body = std::make_unique<RadialGamut>(vertices, surface.triangles, surface.surfaceStarts, center, kCells);
    g.volume = g.body->Volume();
    // Volumes alone need no outlines.
    if (o.out.empty() && !o.json) return g;
    for (double L : lightnesses) g.slices.push_back(g.body->SliceOutline(L, kHues));
    g.projection = g.body->ProjectedOutline(kHues);
    if (hueAngles != nullptr) AddHueOutlines(*hueAngles, &g);
    return g;
}

double HueOf(const LabPoint& p) {
    double h = std::atan2(p.b, p.a) * 180 / kPi;
    return h < 0 ? h + 360 : h;
}

// An image's colors in Lab and in sRGB for their dots, thinned: one color
// per cell of a coarse device grid, then one per 2-unit Lab cell, then
// evenly down to kImagePoints.
std::vector<GamutDrawing::Dot> ImageDots(const std::string& path, LONG gamutMatch, const Profile& xyz,
                                         std::vector<LabPoint>* labPoints) {
    const Image image = ReadImage(path);
    const std::string context = "cannot read the colors of " + Quoted(path);
    if (image.space != Space::Gray && image.space != Space::Rgb && image.space != Space::Cmyk) {
        Fail(context, "its color space is not gray, RGB or CMYK");
    }
    std::optional<TempFile> embedded;
    std::string sourceName;
    if (!image.iccDamage.empty()) {
        Fail(context, "its embedded profile cannot be read (" + image.iccDamage + ")");
    } else if (!image.icc.empty()) {
        embedded.emplace(TempFile::Scratch("embedded", image.icc));
        const Profile check(embedded->path());
        if (check.dataSpace() != image.space) Fail(context, "its embedded profile does not match its samples");
        sourceName = LibraryName(embedded->path());
    } else if (image.space != Space::Rgb) {
        Fail(context, "a " + std::string(SpaceName(image.space)) + " image needs an embedded profile");
    }
    const unsigned channels = image.channels();
    const unsigned bitsPerChannel = channels == 4 ? 4 : 5;
    std::vector<bool> seen(size_t{1} << (bitsPerChannel * channels));
    std::vector<COLOR> colors;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        for (uint32_t x = 0; x < image.width; ++x) {
            WORD w[4] = {};
            uint32_t key = 0;
            for (unsigned c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(x) * channels + c;
                if (image.bits == 16) {
                    std::memcpy(&w[c], row + i * 2, 2);
                } else {
                    w[c] = static_cast<WORD>(row[i] * 257);
                }
                key = key << bitsPerChannel | (w[c] >> (16 - bitsPerChannel));
            }
            if (seen[key]) continue;
            seen[key] = true;
            COLOR color{};
            std::memcpy(&color, w, channels * sizeof(WORD));
            colors.push_back(color);
        }
    }
    const Profile srgb("sRGB.icc");
    const Transform toXyz(SourceColorSpace(sourceName, gamutMatch, context), xyz, nullptr, context);
    const Transform toSrgb(SourceColorSpace(sourceName, gamutMatch, context), srgb, nullptr, context);
    const std::vector<COLOR> labs = TranslateAll(toXyz.handle(), colors, image.space, COLOR_XYZ, context, nullptr);
    const std::vector<COLOR> rgbs = TranslateAll(toSrgb.handle(), colors, image.space, COLOR_RGB, context, nullptr);
    std::set<uint64_t> cells;
    std::vector<size_t> kept;
    for (size_t i = 0; i < labs.size(); ++i) {
        const LabPoint p = LabOf(labs[i]);
        const auto cell = [](double v) { return static_cast<uint64_t>(std::clamp((v + 512) / 2, 0.0, 65535.0)); };
        if (cells.insert(cell(p.L) << 32 | cell(p.a) << 16 | cell(p.b)).second) kept.push_back(i);
    }
    std::vector<GamutDrawing::Dot> dots;
    const size_t stride = (kept.size() + kImagePoints - 1) / kImagePoints;
    for (size_t n = 0; n < kept.size(); n += std::max<size_t>(stride, 1)) {
        const size_t i = kept[n];
        const LabPoint p = LabOf(labs[i]);
        labPoints->push_back(p);
        const unsigned rgb = (rgbs[i].rgb.red >> 8) << 16 | (rgbs[i].rgb.green >> 8) << 8 | (rgbs[i].rgb.blue >> 8);
        dots.push_back({{p.a, p.b}, rgb});
    }
    return dots;
}

Json PointsJson(const std::vector<PlotPoint>& points) {
    Json list = Json::array();
    for (const PlotPoint& p : points) list.push_back({std::round(p.x * 100) / 100, std::round(p.y * 100) / 100});
    return list;
}

Json LabJson(const LabPoint& p) {
    return {{"L", std::round(p.L * 100) / 100}, {"a", std::round(p.a * 100) / 100}, {"b", std::round(p.b * 100) / 100}};
}

int RunGamut(const GamutOptions& o) {
    LONG gamutMatch = LCS_GM_GRAPHICS;
    IntentByName(o.intent, &gamutMatch);
    const std::vector<double> lightnesses = NumberList(o.slices, "--slices", 0, 100);
    std::optional<std::vector<double>> hueAngles;
    if (!o.hues.empty()) hueAngles = NumberList(o.hues, "--hues", 0, 360);
    if (!o.out.empty() && (o.out.size() < 4 || o.out.compare(o.out.size() - 4, 4, ".svg") != 0)) {
        throw UsageError("OUT must end in .svg: " + Quoted(o.out));
    }
    if (o.resolution < 4 || o.resolution > 256) throw UsageError("--resolution takes 4 to 256 steps");

    InstallCleanupHandlers();
    std::optional<TempFile> outFile;
    if (!o.out.empty()) outFile.emplace(TempFile::ForOutput(o.out));
    const Profile xyz(kXyzProfile);

    std::vector<Gamut> gamuts;
    for (const std::string& argument : o.profiles) {
        // The hue panels follow the first profile with primaries.
        gamuts.push_back(MeasureGamut(argument, o, gamutMatch, xyz, lightnesses, hueAngles ? &*hueAngles : nullptr));
        if (!hueAngles && !gamuts.back().primaries.empty()) {
            std::vector<double> angles;
            for (const LabPoint& p : gamuts.back().primaries) angles.push_back(std::round(HueOf(p)));
            hueAngles = angles;
            // The profiles before this one (gray) get their axis per hue.
            for (Gamut& g : gamuts) {
                if (g.hues.empty() && (!o.out.empty() || o.json)) AddHueOutlines(angles, &g);
            }
        }
    }
    if (!hueAngles) hueAngles = std::vector<double>{};

    std::vector<LabPoint> imageLab;
    std::vector<GamutDrawing::Dot> dots;
    if (!o.image.empty()) dots = ImageDots(o.image, gamutMatch, xyz, &imageLab);
    std::vector<double> outside;
    for (const Gamut& g : gamuts) {
        size_t count = 0;
        for (const LabPoint& p : imageLab) count += g.body && !g.body->Inside(p, 0.5);
        if (!g.body) count = imageLab.size();
        outside.push_back(imageLab.empty() ? 0 : 100.0 * static_cast<double>(count) / static_cast<double>(imageLab.size()));
    }

    const std::string intentName = o.intent == "relative" ? "relative colorimetric"
                                   : o.intent == "absolute" ? "absolute colorimetric"
                                                            : o.intent;
    if (outFile) {
        GamutDrawing drawing;
        const std::string imageName = o.image.substr(o.image.find_last_of('/') + 1);
        drawing.title = "Gamuts in CIELAB, " + intentName + (o.image.empty() ? "" : ", with the colors of " + imageName);
        drawing.lightnesses = lightnesses;
        drawing.hueAngles = *hueAngles;
        for (const Gamut& g : gamuts) {
            char volume[64];
            std::snprintf(volume, sizeof volume, "%.0f", g.volume);
            const std::string name = g.description.empty() ? g.argument : g.description;
            drawing.profiles.push_back({name + "  (" + SpaceName(g.space) + ", volume " + volume + ")", g.slices,
                                        g.projection, g.hues});
        }
        drawing.dots = dots;
        const std::string svg = GamutSvg(drawing);
        FILE* f = std::fopen(outFile->path().c_str(), "wb");
        if (f == nullptr) FailErrno("cannot write " + Quoted(o.out), errno);
        const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
        if (std::fclose(f) != 0 || !written) FailErrno("cannot write " + Quoted(o.out), errno);
        outFile->Commit();
    }

    if (o.json) {
        Json doc;
        doc["intent"] = o.intent;
        Json profiles = Json::array();
        for (size_t i = 0; i < gamuts.size(); ++i) {
            const Gamut& g = gamuts[i];
            Json p;
            p["profile"] = g.argument;
            p["description"] = g.description;
            p["space"] = SpaceName(g.space);
            if (g.space == Space::Cmyk) {
                p["inkLimit"] = g.inkLimit;
                p["blackLimit"] = g.blackLimit;
            }
            p["volume"] = std::round(g.volume);
            p["white"] = LabJson(g.white);
            p["black"] = LabJson(g.black);
            Json slices = Json::array();
            for (size_t s = 0; s < lightnesses.size(); ++s) {
                slices.push_back({{"L", lightnesses[s]}, {"outline", PointsJson(g.slices[s])}});
            }
            p["slices"] = slices;
            p["projection"] = PointsJson(g.projection);
            Json hues = Json::array();
            for (size_t h = 0; h < g.hues.size(); ++h) {
                Json entry{{"hue", (*hueAngles)[h]}, {"outline", PointsJson(g.hues[h])}};
                if (h < g.cusps.size()) {
                    entry["cusp"] = {{"L", std::round(g.cusps[h].y * 100) / 100},
                                     {"C", std::round(g.cusps[h].x * 100) / 100}};
                }
                hues.push_back(entry);
            }
            p["hues"] = hues;
            if (!imageLab.empty()) p["imageOutside"] = std::round(outside[i] * 10) / 10;
            profiles.push_back(p);
        }
        doc["profiles"] = profiles;
        std::puts(doc.dump(1).c_str());
    } else {
        for (size_t i = 0; i < gamuts.size(); ++i) {
            const Gamut& g = gamuts[i];
            std::printf("%s: %.0f cubic CIELAB units", g.argument.c_str(), g.volume);
            if (!g.description.empty()) std::printf(" (%s)", g.description.c_str());
            if (g.space == Space::Cmyk) std::printf(", ink limit %.0f %%, black %.0f %%", g.inkLimit, g.blackLimit);
            if (!imageLab.empty()) std::printf(", %.1f %% of the image's colors outside", outside[i]);
            std::printf("\n");
        }
    }
    return 0;
}

}  // namespace

void AddGamutCommand(CLI::App& app, std::vector<Command>* commands) {
    auto o = std::make_shared<GamutOptions>();
    CLI::App* sub = app.add_subcommand("gamut", "draw profiles' gamuts in CIELAB as an SVG and measure their volume");
    sub->add_option("PROFILE", o->profiles, "RGB, CMYK or gray profiles (input, display, output or color space)")
        ->required();
    sub->add_option("-o,--output", o->out, "the SVG picture to write (without it, only the volumes are printed)");
    sub->add_option("--intent", o->intent, "rendering intent (default relative)")->check(CLI::IsMember(kIntentNames));
    sub->add_option("--slices", o->slices, "L* of the a*b* outlines, comma-separated (default 25,50,75)");
    sub->add_option("--hues", o->hues,
                    "hue angles of the L*-C* outlines, comma-separated (default: the first profile's primaries and "
                    "secondaries)");
    sub->add_option("--ink-limit", o->inkLimit, "total CMYK ink limit in percent (default: the profile's own)")
        ->check(CLI::Range(1.0, 400.0));
    sub->add_option("--image", o->image, "add the colors of this PNG, TIFF, JPEG or Netpbm image as points");
    sub->add_option("--resolution", o->resolution, "grid steps along each device edge (default 32)");
    sub->add_flag("--json", o->json, "print volumes, outlines and cusps as JSON");
    sub->add_flag("--quiet", o->quiet, "no progress bar");
    sub->footer(
        "Examples:\n"
        "  zizavaz gamut sRGB.icc default_cmyk.icc -o gamuts.svg\n"
        "  zizavaz gamut --image photo.jpg default_cmyk.icc -o photo.svg --slices 30,60,90");
    commands->push_back({sub,
                         "gamut PROFILE... -o OUT.svg [--intent NAME] [--slices L1,L2,...] [--hues H1,H2,...] "
                         "[--ink-limit PERCENT] [--image IMAGE] [--resolution N] [--json] [--quiet]",
                         [o] { return RunGamut(*o); }});
}
