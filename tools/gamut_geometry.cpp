/*
 * Samples the surface of a device's color space as points and triangles, and measures the solid
 * those points span once they have Lab coordinates. RadialGamut casts a ray from a center through
 * the middle of cells laid over the six faces of a cube, and keeps the distance of the farthest
 * triangle hit in radius_. Volume, Inside and the outline methods then work from that one table,
 * so its layout (face, then v, then u) and axis order (L, a, b) must agree between the constructor
 * and its readers. EnclosedVolume skips the table and sums over the triangles directly.
 */
#include "gamut_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

using Vec = std::array<double, 3>;

Vec Sub(const Vec& p, const Vec& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
double Dot(const Vec& p, const Vec& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
Vec Cross(const Vec& p, const Vec& q) {
    return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}
double Norm(const Vec& p) { return std::sqrt(Dot(p, p)); }

// The cube's faces as grids of (steps + 1)^2 points, two triangles a cell,
// facing outwards: face `axis` at `value` runs its grid along the next two
// axes in cyclic order, whose cross product is the axis itself.
void AddCubeFaces(unsigned steps, DeviceSurface* s) {
    const unsigned side = steps + 1;
    for (unsigned axis = 0; axis < 3; ++axis) {
        for (unsigned value = 0; value < 2; ++value) {
            // Indices below count from here, so faces can be appended to a surface that already
            // has points. Points on the cube's edges are stored again by each face that touches
            // them: steps = 1 gives 24 points and 12 triangles, not 8 points.
            const auto first = static_cast<uint32_t>(s->colors.size());
            const unsigned j = (axis + 1) % 3;
            const unsigned k = (axis + 2) % 3;
            for (unsigned v = 0; v < side; ++v) {
                for (unsigned u = 0; u < side; ++u) {
                    std::array<double, 4> c{};
                    c[axis] = value;
                    // steps must be at least 1, since it divides here.
                    c[j] = static_cast<double>(u) / steps;
                    c[k] = static_cast<double>(v) / steps;
                    s->colors.push_back(c);
                }
            }
            for (unsigned v = 0; v < steps; ++v) {
                for (unsigned u = 0; u < steps; ++u) {
                    const uint32_t p00 = first + v * side + u;
                    const uint32_t p10 = p00 + 1;
                    const uint32_t p01 = p00 + side;
                    const uint32_t p11 = p01 + 1;
                    // The order p00, p10, p11 turns from axis j to axis k, so its normal points
                    // along +axis, which is outwards only at value 1. The face at 0 swaps the last
                    // two corners to face the other way.
                    if (value == 1) {
                        s->triangles.push_back({p00, p10, p11});
                        s->triangles.push_back({p00, p11, p01});
                    } else {
                        s->triangles.push_back({p00, p11, p10});
                        s->triangles.push_back({p00, p01, p11});
                    }
                }
            }
        }
    }
}

// Solid angle of the rectangle [u0, u1] x [v0, v1] on the plane at unit
// distance: F(x, y) = atan(x y / sqrt(1 + x^2 + y^2)) taken at the corners.
double CellSolidAngle(double u0, double u1, double v0, double v1) {
    auto f = [](double x, double y) { return std::atan2(x * y, std::sqrt(1 + x * x + y * y)); };
    // Inclusion and exclusion over the corners. For a whole face, -1 to 1 both ways, each corner
    // contributes atan(1 / sqrt(3)) = pi/6, in total 2 pi/3, and six faces make the full 4 pi.
    return f(u1, v1) - f(u0, v1) - f(u1, v0) + f(u0, v0);
}

}  // namespace

DeviceSurface RgbSurface(unsigned steps) {
    DeviceSurface s;
    AddCubeFaces(steps, &s);
    return s;
}

// Builds one closed surface per black level, nested in the same lists rather than merged. Overlaps
// between levels are left to the reader of the triangles, as RadialGamut does by keeping the
// farthest hit.
DeviceSurface CmykSurface(unsigned steps, unsigned blackLevels, double inkLimit, double blackLimit) {
    DeviceSurface s;
    for (unsigned level = 0; level < blackLevels; ++level) {
        // Levels run evenly from 0 to blackLimit inclusive: three levels with a limit of 1 give 0,
        // 0.5 and 1. A single level means no black, and is split off because the division would be
        // by zero.
        const double k = blackLevels == 1 ? 0 : blackLimit * level / (blackLevels - 1);
        const double room = inkLimit - k;  // what C + M + Y may add up to
        // With no room left for C, M and Y the level would shrink to a point, so it adds nothing.
        if (room <= 1e-6) continue;
        DeviceSurface cube;
        AddCubeFaces(steps, &cube);
        // The cube's surface pushed radially, from a point well inside the
        // cut, onto the ink limit's plane where it lies beyond it: the cut
        // cube is convex, so this keeps the grid's triangles a closed
        // surface of it.
        const double inner = std::min(0.5, room / 4);
        const auto first = static_cast<uint32_t>(s.colors.size());
        for (std::array<double, 4> c : cube.colors) {
            const double sum = c[0] + c[1] + c[2];
            if (sum > room) {
                // Solves for the scale at which the three inks add up to room. With room 2 and
                // inner 0.5, the corner (1, 1, 1) gets scale (2 - 1.5) / (3 - 1.5) = 1/3, so each
                // ink becomes 0.667 and the sum is 2.
                const double scale = (room - 3 * inner) / (sum - 3 * inner);
                for (int i = 0; i < 3; ++i) c[i] = std::clamp(inner + scale * (c[i] - inner), 0.0, 1.0);
            }
            c[3] = k;
            s.colors.push_back(c);
        }
        // The cube's indices start at 0 for each level, so they are shifted past the points of the
        // levels before.
        for (const Triangle& t : cube.triangles) s.triangles.push_back({t[0] + first, t[1] + first, t[2] + first});
    }
    return s;
}

// A ramp of steps + 1 points in the first channel, from 0 to 1, with no triangles because one
// channel spans a line and not a solid. steps must be at least 1.
DeviceSurface GraySurface(unsigned steps) {
    DeviceSurface s;
    for (unsigned i = 0; i <= steps; ++i) s.colors.push_back({static_cast<double>(i) / steps, 0, 0, 0});
    return s;
}

// Fills the table by testing triangles against the rays of the cells they may cover. Cells no
// triangle covers keep radius 0, and where surfaces overlap the farthest one wins, so the result
// does not depend on the order or the winding of the triangles.
RadialGamut::RadialGamut(const std::vector<LabPoint>& vertices, const std::vector<Triangle>& triangles,
                         LabPoint center, unsigned cells)
    : center_(center), cells_(cells), radius_(static_cast<size_t>(6) * cells * cells, 0.0) {
    std::vector<Vec> q(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Index 0 is L, 1 is a and 2 is b, relative to the center. Faces are numbered by these
        // indices, and ProjectedOutline drops index 0 to project along lightness.
        q[i] = {vertices[i].L - center.L, vertices[i].a - center.a, vertices[i].b - center.b};
    }
    const double cellSize = 2.0 / cells;
    // A triangle seen under less than this angle lies in front of every
    // face whose frustum it reaches (a frustum spans at most 54.7 degrees
    // from its axis).
    const double smallAngleCos = std::cos(30 * kPi / 180);
    constexpr double kEdge = 1e-7;
    for (const Triangle& t : triangles) {
        const Vec& p0 = q[t[0]];
        const Vec& p1 = q[t[1]];
        const Vec& p2 = q[t[2]];
        const double n0 = Norm(p0);
        const double n1 = Norm(p1);
        const double n2 = Norm(p2);
        // A vertex at the center has no direction, and the cosines below would divide by zero.
        if (n0 < 1e-9 || n1 < 1e-9 || n2 < 1e-9) continue;
        // The smallest cosine, which belongs to the largest angle between two corners as seen from
        // the center.
        const double widest = std::min({Dot(p0, p1) / (n0 * n1), Dot(p1, p2) / (n1 * n2), Dot(p0, p2) / (n0 * n2)});
        const bool large = widest < smallAngleCos;
        const Vec e1 = Sub(p1, p0);
        const Vec e2 = Sub(p2, p0);
        const Vec toOrigin = {-p0[0], -p0[1], -p0[2]};
        // Does not depend on the ray, so it is worked out once per triangle instead of once per
        // cell.
        const Vec qvecBase = Cross(toOrigin, e1);
        for (unsigned face = 0; face < 6; ++face) {
            const unsigned axis = face / 2;
            // Even faces look along +axis and odd ones along -axis; RadiusTowards picks its face
            // by the same rule.
            const double sign = face % 2 == 0 ? 1.0 : -1.0;
            const unsigned j = (axis + 1) % 3;
            const unsigned k = (axis + 2) % 3;
            int u0 = 0, u1 = static_cast<int>(cells) - 1, v0 = 0, v1 = static_cast<int>(cells) - 1;
            const double d0 = sign * p0[axis], d1 = sign * p1[axis], d2 = sign * p2[axis];
            // Only with all three corners in front of the face can they be projected onto its
            // plane by dividing by depth. A large triangle that fails this is tested against the
            // whole face, as its projection has no usable box.
            if (d0 > 1e-12 && d1 > 1e-12 && d2 > 1e-12) {
                const double us[3] = {p0[j] / d0, p1[j] / d1, p2[j] / d2};
                const double vs[3] = {p0[k] / d0, p1[k] / d1, p2[k] / d2};
                const double uMin = std::min({us[0], us[1], us[2]}), uMax = std::max({us[0], us[1], us[2]});
                const double vMin = std::min({vs[0], vs[1], vs[2]}), vMax = std::max({vs[0], vs[1], vs[2]});
                if (uMax < -1 || uMin > 1 || vMax < -1 || vMin > 1) continue;
                // Cells whose centers -1 + (i + 0.5) * size lie in the box.
                u0 = std::max(u0, static_cast<int>(std::ceil((uMin + 1) / cellSize - 0.5)));
                u1 = std::min(u1, static_cast<int>(std::floor((uMax + 1) / cellSize - 0.5)));
                v0 = std::max(v0, static_cast<int>(std::ceil((vMin + 1) / cellSize - 0.5)));
                v1 = std::min(v1, static_cast<int>(std::floor((vMax + 1) / cellSize - 0.5)));
            } else if (!large) {
                continue;
            }
            double* faceRadius = radius_.data() + static_cast<size_t>(face) * cells * cells;
            for (int v = v0; v <= v1; ++v) {
                for (int u = u0; u <= u1; ++u) {
                    Vec d{};
                    d[axis] = sign;
                    d[j] = -1 + (u + 0.5) * cellSize;
                    d[k] = -1 + (v + 0.5) * cellSize;
                    // Moller-Trumbore for the ray t * d from the center.
                    const Vec pvec = Cross(d, e2);
                    const double det = Dot(e1, pvec);
                    // The ray runs parallel to the triangle's plane. The sign of det is ignored,
                    // so triangles count from both sides.
                    if (std::fabs(det) < 1e-14) continue;
                    const double inv = 1 / det;
                    const double bu = Dot(toOrigin, pvec) * inv;
                    // The slack of kEdge lets a ray through a shared edge hit at least one of its
                    // two triangles; without it rounding could leave the cell at 0.
                    if (bu < -kEdge || bu > 1 + kEdge) continue;
                    const double bv = Dot(d, qvecBase) * inv;
                    if (bv < -kEdge || bu + bv > 1 + kEdge) continue;
                    const double along = Dot(e2, qvecBase) * inv;
                    // The hit lies behind the center and belongs to the opposite face.
                    if (along <= 0) continue;
                    double& r = faceRadius[static_cast<size_t>(v) * cells + u];
                    // d reaches the face's plane and is longer than 1 away from its middle, so
                    // along is scaled by its length to give a true distance.
                    r = std::max(r, along * Norm(d));
                }
            }
        }
    }
}

// Adds up cones with their tips at the center, each of volume r^3 / 3 times its solid angle. Equal
// radii everywhere give exactly the sphere's 4/3 pi r^3, whatever the number of cells.
double RadialGamut::Volume() const {
    const double size = 2.0 / cells_;
    double volume = 0;
    for (unsigned face = 0; face < 6; ++face) {
        for (unsigned v = 0; v < cells_; ++v) {
            for (unsigned u = 0; u < cells_; ++u) {
                const double r = radius_[(static_cast<size_t>(face) * cells_ + v) * cells_ + u];
                const double u0 = -1 + u * size;
                const double v0 = -1 + v * size;
                volume += r * r * r / 3 * CellSolidAngle(u0, u0 + size, v0, v0 + size);
            }
        }
    }
    return volume;
}

// Only the direction of (x, y, z) matters, not its length, but it must not be zero; Inside returns
// before calling for a point at the center.
double RadialGamut::RadiusTowards(double x, double y, double z) const {
    const Vec d{x, y, z};
    unsigned axis = 0;
    if (std::fabs(d[1]) > std::fabs(d[axis])) axis = 1;
    if (std::fabs(d[2]) > std::fabs(d[axis])) axis = 2;
    const unsigned face = axis * 2 + (d[axis] < 0 ? 1 : 0);
    const double along = std::fabs(d[axis]);
    const double u = d[(axis + 1) % 3] / along;
    const double v = d[(axis + 2) % 3] / along;
    // Bilinear between the four nearest cell centers of the face.
    const double fu = std::clamp((u + 1) / 2 * cells_ - 0.5, 0.0, cells_ - 1.0);
    const double fv = std::clamp((v + 1) / 2 * cells_ - 0.5, 0.0, cells_ - 1.0);
    // Stops one short of the last cell so that r[1] and r[cells_ + 1] stay within the face; at the
    // far edge tu is 1 instead. This needs at least 2 cells.
    const auto iu = std::min(static_cast<unsigned>(fu), cells_ - 2);
    const auto iv = std::min(static_cast<unsigned>(fv), cells_ - 2);
    const double tu = fu - iu;
    const double tv = fv - iv;
    const double* r = radius_.data() + (static_cast<size_t>(face) * cells_ + iv) * cells_ + iu;
    return (1 - tv) * ((1 - tu) * r[0] + tu * r[1]) + tv * ((1 - tu) * r[cells_] + tu * r[cells_ + 1]);
}

bool RadialGamut::Inside(const LabPoint& p, double tolerance) const {
    const double x = p.L - center_.L;
    const double y = p.a - center_.a;
    const double z = p.b - center_.b;
    const double n = std::sqrt(x * x + y * y + z * z);
    if (n < 1e-9) return true;
    return n <= RadiusTowards(x, y, z) + tolerance;
}

// Walks inwards from far in steps of kStep, so that it finds the outermost crossing even where the
// ray leaves the body and enters it again. Returns the distance in units of u, or -1 when no
// sample is inside.
double RadialGamut::OutermostInside(const LabPoint& origin, const LabPoint& u, double far) const {
    constexpr double kStep = 0.5;
    for (double s = far; s >= 0; s -= kStep) {
        if (!Inside({origin.L + s * u.L, origin.a + s * u.a, origin.b + s * u.b})) continue;
        double lo = s;
        double hi = s + kStep;
        // lo stays inside throughout. Sixteen halvings narrow the step of 0.5 to less than
        // 0.00001.
        for (int i = 0; i < 16; ++i) {
            const double mid = (lo + hi) / 2;
            (Inside({origin.L + mid * u.L, origin.a + mid * u.a, origin.b + mid * u.b}) ? lo : hi) = mid;
        }
        return lo;
    }
    return -1;
}

std::vector<PlotPoint> RadialGamut::SliceOutline(double L, unsigned hues) const {
    const LabPoint origin{L, center_.a, center_.b};
    std::vector<PlotPoint> outline;
    bool any = false;
    for (unsigned i = 0; i < hues; ++i) {
        const double h = 2 * kPi * i / hues;
        const double s = OutermostInside(origin, {0, std::cos(h), std::sin(h)}, 200);
        any = any || s >= 0;
        // A hue with nothing inside falls back to the axis, which keeps the points in hue order.
        // If that holds for all hues, the lightness misses the body and the outline is emptied
        // below.
        const double c = std::max(s, 0.0);
        outline.push_back({origin.a + c * std::cos(h), origin.b + c * std::sin(h)});
    }
    if (!any) outline.clear();
    return outline;
}

std::vector<PlotPoint> RadialGamut::ProjectedOutline(const std::vector<LabPoint>& surface, unsigned hues) const {
    // The farthest point from the axis in each hue bin, among the body's
    // surface point of every cell and the given surface points (which hold
    // the ridges of the device's edges exactly); bins no point fell in are
    // bridged by the outline's chord.
    std::vector<PlotPoint> farthest(hues);
    // Holds squared distances, enough for comparing; -1 marks a bin that no point fell in.
    std::vector<double> chroma(hues, -1);
    auto add = [&](double a, double b) {
        double h = std::atan2(b, a);
        if (h < 0) h += 2 * kPi;
        // A tiny negative angle plus 2 pi can round to 2 pi itself, which would give bin `hues`;
        // the remainder wraps it to 0.
        const unsigned bin = static_cast<unsigned>(h / (2 * kPi) * hues) % hues;
        const double c = a * a + b * b;
        if (c > chroma[bin]) {
            chroma[bin] = c;
            farthest[bin] = {center_.a + a, center_.b + b};
        }
    };
    const double size = 2.0 / cells_;
    for (unsigned face = 0; face < 6; ++face) {
        const unsigned axis = face / 2;
        for (unsigned v = 0; v < cells_; ++v) {
            for (unsigned u = 0; u < cells_; ++u) {
                Vec d{};
                d[axis] = face % 2 == 0 ? 1 : -1;
                d[(axis + 1) % 3] = -1 + (u + 0.5) * size;
                d[(axis + 2) % 3] = -1 + (v + 0.5) * size;
                // Divided by the length of d, so that r * d is the surface point at the stored
                // distance.
                const double r = radius_[(static_cast<size_t>(face) * cells_ + v) * cells_ + u] / Norm(d);
                add(r * d[1], r * d[2]);
            }
        }
    }
    for (const LabPoint& p : surface) add(p.a - center_.a, p.b - center_.b);
    std::vector<PlotPoint> outline;
    for (unsigned i = 0; i < hues; ++i) {
        if (chroma[i] >= 0) outline.push_back(farthest[i]);
    }
    return outline;
}

std::vector<PlotPoint> RadialGamut::HueOutline(double hueDegrees, unsigned steps) const {
    const double h = hueDegrees * kPi / 180;
    std::vector<PlotPoint> outline;
    for (unsigned i = 0; i <= steps; ++i) {
        // Sweeps from straight down to straight up in steps + 1 points: steps = 2 gives -90, 0 and
        // 90 degrees. Both ends lie on the lightness axis, so closing the polygon runs along it.
        const double angle = -kPi / 2 + kPi * i / steps;
        const LabPoint u{std::sin(angle), std::cos(angle) * std::cos(h), std::cos(angle) * std::sin(h)};
        const double s = std::max(OutermostInside(center_, u, 150), 0.0);
        // The first coordinate is the distance from the center's own axis, which equals C* when
        // the center has a = b = 0.
        outline.push_back({s * std::cos(angle), center_.L + s * std::sin(angle)});
    }
    return outline;
}

// Sums the signed volumes of the tetrahedra from the origin to each triangle; parts outside the
// body cancel, which needs a closed surface wound one way throughout. Reversed winding turns the
// sign. Nested surfaces are added together, so shared space counts more than once, unlike in
// RadialGamut::Volume.
double EnclosedVolume(const std::vector<LabPoint>& vertices, const std::vector<Triangle>& triangles) {
    double volume = 0;
    for (const Triangle& t : triangles) {
        const LabPoint& p = vertices[t[0]];
        const LabPoint& q = vertices[t[1]];
        const LabPoint& r = vertices[t[2]];
        volume += Dot({p.L, p.a, p.b}, Cross({q.L, q.a, q.b}, {r.L, r.a, r.b}));
    }
    return volume / 6;
}
