#include "gamut/gamut_measure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "formats/task_pool.h"
#include "gamut/gamut_colors.h"
#include "support/errors.h"
#include "support/profile_description.h"
#include "support/progress.h"

namespace {

// Directions a cube face of the body holds, hue steps of an outline, and
// lightness-chroma steps from the bottom of the neutral axis to its top.
constexpr unsigned kCells = 128;
constexpr unsigned kHues = 1440;
constexpr unsigned kHueSteps = 720;
// Colors above this many get a progress bar.
constexpr size_t kProgressColors = 50000;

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

// The space of a profile whose gamut can be measured; fails with `context`
// for a device link, named color or abstract profile, or a space other
// than RGB, CMYK or gray.
Space MeasurableSpace(const Profile& profile, const std::string& context) {
    const auto* header = reinterpret_cast<const uint8_t*>(&profile.header());
    if (std::memcmp(header + 12, "link", 4) == 0) Fail(context, "it is a device link, which has no gamut of its own");
    if (std::memcmp(header + 12, "nmcl", 4) == 0) Fail(context, "it is a named color profile, not a device's");
    if (std::memcmp(header + 12, "abst", 4) == 0) Fail(context, "it is an abstract profile, not a device's");
    const Space space = profile.dataSpace();
    if (space != Space::Rgb && space != Space::Cmyk && space != Space::Gray) {
        Fail(context, "its color space is not RGB, CMYK or gray");
    }
    return space;
}

// The levels of black a CMYK surface is sampled at, and the colors a
// surface of `space` takes at most (a CMYK level under the ink limit is
// left out).
unsigned BlackLevels(unsigned resolution) { return std::min(2 * resolution + 1, 129u); }

uint64_t MostColors(Space space, unsigned resolution) {
    const uint64_t face = uint64_t{resolution + 1} * (resolution + 1);
    if (space == Space::Rgb) return 6 * face;
    if (space == Space::Cmyk) return BlackLevels(resolution) * 6 * face;
    return uint64_t{resolution} * 4 + 1;
}

// The device surface to sample: the RGB cube's faces, the CMYK separations
// within the ink limits (found, or --ink-limit, into `g`), the gray ramp.
DeviceSurface SurfaceOf(const Profile& profile, const GamutOptions& o, const std::string& context, Gamut* g) {
    if (g->space == Space::Rgb) return RgbSurface(o.resolution);
    if (g->space == Space::Cmyk) {
        InkLimits(profile, context, &g->inkLimit, &g->blackLimit);
        if (o.inkLimit > 0) g->inkLimit = o.inkLimit;
        g->blackLimit = std::min(g->blackLimit, g->inkLimit);
        return CmykSurface(o.resolution, BlackLevels(o.resolution), g->inkLimit / 100, g->blackLimit / 100);
    }
    return GraySurface(o.resolution * 4);
}

// The colors that ride along with the surface's: the primaries and
// secondaries (R, Y, G, C, B, M), then white; white alone for gray.
std::vector<std::array<double, 4>> ExtraColors(Space space) {
    if (space == Space::Rgb) {
        return {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
    }
    if (space == Space::Cmyk) {
        return {{0, 1, 1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};
    }
    return {{1, 0, 0, 0}};
}

// A gray profile's outlines: a line along the neutral axis, no volume;
// each slice is the ramp's one color at that lightness.
void OutlineRamp(const std::vector<LabPoint>& vertices, const std::vector<double>& lightnesses,
                 const std::vector<double>* hueAngles, Gamut* g) {
    g->ramp = vertices;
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
        g->slices.push_back(point);
    }
    for (const LabPoint& p : vertices) g->projection.push_back({p.a, p.b});
    if (hueAngles != nullptr) AddHueOutlines(*hueAngles, g);
}

// The lightness-chroma outline at hue `angle` and its cusp.
void OutlineHue(const RadialGamut& body, double angle, std::vector<PlotPoint>* outline, PlotPoint* cusp) {
    *outline = body.HueOutline(angle, kHueSteps);
    *cusp = *std::max_element(outline->begin(), outline->end(),
                              [](const PlotPoint& p, const PlotPoint& q) { return p.x < q.x; });
}

// The surfaces' colors as the transform into XYZ gave them: 16-bit XYZ,
// a quarter of a LabPoint's bytes, made into CIELAB where it is used.
struct SampledSurface {
    std::vector<XyzToLab::Xyz> xyz;  // surface after surface, the grid's size each
    std::optional<XyzToLab> lab;     // for every value sampled
    LabPoint darkest;                // the first of least L*
};

// The body the surface bounds, seen from the middle of the neutral axis,
// its volume, and (unless volumes alone are asked for) its outlines, each
// a task on `pool`.
void OutlineBody(const SampledSurface& sampled, const DeviceSurface& surface, const GamutOptions& o,
                 const std::vector<double>& lightnesses, const std::vector<double>* hueAngles, TaskPool* pool,
                 Gamut* g) {
    const LabPoint center{(g->white.L + g->black.L) / 2, (g->white.a + g->black.a) / 2, (g->white.b + g->black.b) / 2};
    const size_t per = surface.grid.size();
    auto vertices = [&](size_t s, std::vector<LabPoint>* lab) {
        lab->resize(per);
        for (size_t i = 0; i < per; ++i) (*lab)[i] = (*sampled.lab)(sampled.xyz[s * per + i]);
    };
    g->body = std::make_unique<RadialGamut>(surface.surfaces(), per, vertices, surface.triangles, center, kCells, pool);
    g->volume = g->body->Volume();
    // Volumes alone need no outlines.
    if (o.out.empty() && !o.json) return;
    g->projection = g->body->ProjectedOutline(kHues, pool);
    const size_t slices = lightnesses.size();
    const size_t hues = hueAngles != nullptr ? hueAngles->size() : 0;
    g->slices.assign(slices, {});
    g->hues.assign(hues, {});
    g->cusps.assign(hues, {});
    RunEach(pool, slices + hues, [&](size_t i) {
        if (i < slices) {
            g->slices[i] = g->body->SliceOutline(lightnesses[i], kHues);
        } else {
            OutlineHue(*g->body, (*hueAngles)[i - slices], &g->hues[i - slices], &g->cusps[i - slices]);
        }
    });
}

// Every surface's colors through `transform`, each surface a task on
// `pool`; fails with `context`.
SampledSurface SampleSurface(HTRANSFORM transform, const DeviceSurface& surface, Space space, TaskPool* pool,
                             const std::string& context, Progress* progress) {
    const size_t per = surface.grid.size();
    SampledSurface sampled;
    sampled.xyz.resize(surface.surfaces() * per);
    std::mutex lock;
    std::optional<DWORD> failure;  // the first failed call's last error
    size_t done = 0;
    RunEach(pool, surface.surfaces(), [&](size_t s) {
        std::vector<std::array<double, 4>> colors;
        SurfaceColors(surface, s, &colors);
        std::vector<COLOR> device(per);
        for (size_t i = 0; i < per; ++i) device[i] = DeviceColor(space, colors[i]);
        std::vector<COLOR> xyz(per);
        SetLastError(0);
        const bool translated = TranslateColors(transform, device.data(), static_cast<DWORD>(per), ColorTypeOf(space),
                                                xyz.data(), COLOR_XYZ) != FALSE;
        const DWORD error = GetLastError();
        for (size_t i = 0; translated && i < per; ++i) {
            sampled.xyz[s * per + i] = {xyz[i].XYZ.X, xyz[i].XYZ.Y, xyz[i].XYZ.Z};
        }
        const std::lock_guard<std::mutex> held(lock);
        if (!translated && !failure) failure = error;
        done += per;
        if (progress != nullptr) progress->Update(done, sampled.xyz.size());
    });
    if (failure) FailWin32(context, *failure);
    XyzToLab::Xyz largest{};
    size_t darkest = 0;
    for (size_t i = 0; i < sampled.xyz.size(); ++i) {
        const XyzToLab::Xyz& c = sampled.xyz[i];
        for (int k = 0; k < 3; ++k) largest[k] = std::max(largest[k], c[k]);
        // L* rises with Y alone: the first of least Y is the first of least L*.
        if (c[1] < sampled.xyz[darkest][1]) darkest = i;
    }
    sampled.lab.emplace(largest);
    sampled.darkest = (*sampled.lab)(sampled.xyz[darkest]);
    return sampled;
}

}  // namespace

void AddHueOutlines(const std::vector<double>& angles, Gamut* g) {
    if (!g->body) {
        std::vector<PlotPoint> axis;
        for (const LabPoint& p : g->ramp) axis.push_back({std::hypot(p.a, p.b), p.L});
        g->hues.assign(angles.size(), axis);
        return;
    }
    for (double h : angles) {
        g->hues.emplace_back();
        g->cusps.emplace_back();
        OutlineHue(*g->body, h, &g->hues.back(), &g->cusps.back());
    }
}

void CheckSampling(const std::string& argument, const GamutOptions& o) {
    const Profile profile(argument, Profile::Use::Read);
    const std::string context = "cannot measure the gamut of " + Quoted(argument);
    const Space space = MeasurableSpace(profile, context);
    const uint64_t colors = MostColors(space, o.resolution);
    if (colors <= kMostSampledColors) return;
    unsigned most = o.resolution;
    while (most > 4 && MostColors(space, most) > kMostSampledColors) --most;
    Fail(context, "--resolution " + std::to_string(o.resolution) + " samples " + std::to_string(colors) + " " +
                      SpaceName(space) + " colors, more than the " + std::to_string(kMostSampledColors) +
                      " a gamut is measured from (--resolution " + std::to_string(most) + " or less)");
}

Gamut MeasureGamut(const std::string& argument, const GamutOptions& o, LONG gamutMatch, const Profile& xyz,
                   const std::vector<double>& lightnesses, const std::vector<double>* hueAngles) {
    Gamut g;
    g.argument = argument;
    const Profile profile(argument, Profile::Use::Read);  // a device link gets its own words below
    const std::string context = "cannot measure the gamut of " + Quoted(argument);
    g.space = MeasurableSpace(profile, context);
    g.description = Description(profile);
    const DeviceSurface surface = SurfaceOf(profile, o, context, &g);
    // The calling thread works too: the pool holds the others.
    const unsigned threads = o.threads != 0 ? o.threads : UsableCores();
    std::optional<TaskPool> pool;
    if (threads > 1) pool.emplace(threads - 1);
    TaskPool* const tasks = pool ? &*pool : nullptr;

    const Transform transform(SourceColorSpace(LibraryName(argument), gamutMatch, context), xyz, nullptr, context);
    SampledSurface sampled;
    {
        const size_t colors = surface.surfaces() * surface.grid.size();
        Progress progress("sampling " + argument, colors >= kProgressColors && ProgressWanted(o.quiet), "colors");
        sampled = SampleSurface(transform.handle(), surface, g.space, tasks, context, &progress);
    }
    std::vector<COLOR> extra;
    for (const auto& c : ExtraColors(g.space)) extra.push_back(DeviceColor(g.space, c));
    const std::vector<COLOR> extraLab = TranslateAll(transform.handle(), extra, g.space, COLOR_XYZ, context, nullptr);
    for (size_t i = 0; i + 1 < extraLab.size(); ++i) g.primaries.push_back(LabOf(extraLab[i]));
    g.white = LabOf(extraLab.back());
    g.black = sampled.darkest;
    if (g.space == Space::Gray) {
        std::vector<LabPoint> ramp;
        for (const XyzToLab::Xyz& c : sampled.xyz) ramp.push_back((*sampled.lab)(c));
        OutlineRamp(ramp, lightnesses, hueAngles, &g);
    } else {
        OutlineBody(sampled, surface, o, lightnesses, hueAngles, tasks, &g);
    }
    return g;
}
