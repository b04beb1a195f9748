// The shape of a gamut in CIELAB: the device space's surface as a mesh of
// triangles, the body it bounds as a radius per direction seen from a point
// on the neutral axis, and what the gamut command draws and measures from
// that body: its volume, its outline at a lightness, its outline in the
// lightness-chroma half-plane of a hue.
#ifndef ZIZAVAZ_TOOLS_GAMUT_GAMUT_GEOMETRY_H
#define ZIZAVAZ_TOOLS_GAMUT_GAMUT_GEOMETRY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct LabPoint {
    double L = 0;
    double a = 0;
    double b = 0;
};

// A point of a plot: (a*, b*) or (C*, L*).
struct PlotPoint {
    double x = 0;
    double y = 0;
};

using Triangle = std::array<uint32_t, 3>;

class TaskPool;

// A device's surface as one or more closed surfaces of the same mesh:
// `grid` (channel values 0..1, unused channels 0) joined by `triangles`.
// Surface s takes the colors SurfaceColors gives for it, in the grid's
// order, so that its triangles are the mesh's with each index raised by
// s * grid.size().
struct DeviceSurface {
    // One of CMYK's surfaces: its black, and what C + M + Y may add up to
    // under the total ink limit.
    struct BlackLevel {
        double black = 0;
        double room = 0;
    };
    std::vector<std::array<double, 4>> grid;
    std::vector<Triangle> triangles;
    std::vector<BlackLevel> levels;  // CMYK: one a surface; else empty, one surface of the grid as it is

    size_t surfaces() const { return levels.empty() ? 1 : levels.size(); }
};

// The colors of surface `s` of `surface`, grid.size() of them, into `out`.
void SurfaceColors(const DeviceSurface& surface, size_t s, std::vector<std::array<double, 4>>* out);

// The six faces of the RGB cube, `steps` cells along each edge, as one
// closed surface.
DeviceSurface RgbSurface(unsigned steps);

// The CMYK gamut as the union of its black separations: for each of
// `blackLevels` levels of K from 0 to `blackLimit`, the closed surface of
// the CMY cube cut by the total ink limit (channel sums as fractions, 4 is
// no limit); a level the limit leaves no room at is left out. Every color
// of the surface keeps both limits.
DeviceSurface CmykSurface(unsigned steps, unsigned blackLevels, double inkLimit, double blackLimit);

// Gray from 0 to 1 in `steps` cells: a line, no triangles.
DeviceSurface GraySurface(unsigned steps);

// Triangles and their corners: what the body keeps of each surface.
struct MeshPart {
    std::vector<LabPoint> vertices;
    std::vector<Triangle> triangles;
};

// The body enclosed by a set of closed triangulated surfaces in Lab (for
// several, their union), held as the farthest crossing of each ray from
// `center` with any triangle: a cube map of `cells` x `cells` directions a
// face. The body is taken to be star-shaped from the center, which holds
// for the gamuts of RGB, CMYK and gray devices seen from the middle of
// their neutral axis.
class RadialGamut {
public:
    // Gives the `meshColors` vertices of surface s into its second
    // argument. It is called on `pool`'s threads, several times a surface,
    // and must give the same points each time.
    using SurfaceVertices = std::function<void(size_t, std::vector<LabPoint>*)>;

    // The body of `surfaces` closed surfaces, each of `meshColors`
    // vertices joined by the mesh `triangles` (as DeviceSurface). The rays
    // are cast on `pool`'s threads (none: on this one), and the body is the
    // same either way. Of the vertices, only the corners of the triangles
    // near the body's surface are kept.
    RadialGamut(size_t surfaces, size_t meshColors, const SurfaceVertices& surfaceVertices,
                const std::vector<Triangle>& triangles, LabPoint center, unsigned cells, TaskPool* pool);

    // The volume in cubic CIELAB units: the integral of r^3 / 3 over the
    // sphere of directions.
    double Volume() const;
    // Whether `p` lies inside the body or within `tolerance` of its surface.
    bool Inside(const LabPoint& p, double tolerance = 0) const;
    // The outline of the body's section at lightness `L`: along each of
    // `hues` hue angles from 0 the outermost crossing of the surfaces'
    // triangles with that plane, less the points a straight line between
    // their neighbours holds; empty when the section is empty.
    std::vector<PlotPoint> SliceOutline(double L, unsigned hues) const;
    // The outline of the body projected onto the a*b* plane, from `hues`
    // hue angles round the center as SliceOutline, worked out on `pool`'s
    // threads (none: on this one) to the same points.
    std::vector<PlotPoint> ProjectedOutline(unsigned hues, TaskPool* pool) const;
    // The section in the half-plane of hue `hueDegrees`, as (C*, L*)
    // points from the bottom of the neutral axis round to its top, the
    // outermost triangle crossing at each of `steps` + 1 angles about the
    // center.
    std::vector<PlotPoint> HueOutline(double hueDegrees, unsigned steps) const;

private:
    double RadiusTowards(double x, double y, double z) const;

    LabPoint center_;
    unsigned cells_;
    std::vector<double> radius_;   // face * cells^2 + v * cells + u
    std::vector<MeshPart> parts_;  // one a surface
};

#endif
