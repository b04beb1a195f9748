#include "gamut/gamut_geometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "formats/task_pool.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// How far inside the body, in CIELAB units, a triangle's corners must all
// lie for the triangle to be taken as hidden: more than the cube map's
// interpolation errs by between its rays.
constexpr double kMargin = 2;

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
            const auto first = static_cast<uint32_t>(s->grid.size());
            const unsigned j = (axis + 1) % 3;
            const unsigned k = (axis + 2) % 3;
            for (unsigned v = 0; v < side; ++v) {
                for (unsigned u = 0; u < side; ++u) {
                    std::array<double, 4> c{};
                    c[axis] = value;
                    c[j] = static_cast<double>(u) / steps;
                    c[k] = static_cast<double>(v) / steps;
                    s->grid.push_back(c);
                }
            }
            for (unsigned v = 0; v < steps; ++v) {
                for (unsigned u = 0; u < steps; ++u) {
                    const uint32_t p00 = first + v * side + u;
                    const uint32_t p10 = p00 + 1;
                    const uint32_t p01 = p00 + side;
                    const uint32_t p11 = p01 + 1;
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
    return f(u1, v1) - f(u0, v1) - f(u1, v0) + f(u0, v0);
}

// The segments along which the triangles cross the plane where the
// signed `distance` of a point is 0, their ends mapped into the plane by
// `place`. Each edge counts from its first corner inclusive to its second
// exclusive, so that a corner on the plane is taken once.
template <class Distance, class Place>
std::vector<std::array<PlotPoint, 2>> Crossings(const std::vector<MeshPart>& parts, Distance distance, Place place) {
    std::vector<std::array<PlotPoint, 2>> segments;
    for (const MeshPart& part : parts) {
        for (const Triangle& t : part.triangles) {
            PlotPoint ends[2];
            int found = 0;
            for (int e = 0; e < 3 && found < 2; ++e) {
                const LabPoint& p = part.vertices[t[e]];
                const LabPoint& q = part.vertices[t[(e + 1) % 3]];
                const double dp = distance(p);
                const double dq = distance(q);
                if (dp * dq > 0 || (dq == 0 && dp != 0) || dp == dq) continue;
                const double f = dp / (dp - dq);
                ends[found++] = place(LabPoint{p.L + f * (q.L - p.L), p.a + f * (q.a - p.a), p.b + f * (q.b - p.b)});
            }
            if (found == 2) segments.push_back({ends[0], ends[1]});
        }
    }
    return segments;
}

// For `bins` ray angles from `start` over `span` (the last at start + span
// when `closedEnd`, else one step short of it), the farthest crossing of
// the ray from the origin with any segment; -1 where none crosses.
std::vector<double> OutermostCrossings(const std::vector<std::array<PlotPoint, 2>>& segments, double start, double span,
                                       unsigned bins, bool closedEnd) {
    std::vector<double> r(bins, -1);
    const double step = span / (closedEnd ? bins - 1 : bins);
    const bool circle = !closedEnd;
    std::vector<PlotPoint> rays(bins);
    for (unsigned i = 0; i < bins; ++i) rays[i] = {std::cos(start + i * step), std::sin(start + i * step)};
    for (const auto& s : segments) {
        const PlotPoint& p = s[0];
        const PlotPoint& q = s[1];
        double a0 = std::atan2(p.y, p.x);
        double a1 = std::atan2(q.y, q.x);
        // The short way round from a0 to a1: a segment not through the
        // origin subtends less than half a turn.
        double sweep = a1 - a0;
        if (sweep > kPi) sweep -= 2 * kPi;
        if (sweep < -kPi) sweep += 2 * kPi;
        double lo = std::min(a0, a0 + sweep);
        const double hi = std::max(a0, a0 + sweep);
        const double ex = q.x - p.x;
        const double ey = q.y - p.y;
        // Bins i with start + i * step in [lo, hi], modulo a turn on a circle.
        const auto first = static_cast<long>(std::ceil((lo - start) / step - 1e-9));
        const auto last = static_cast<long>(std::floor((hi - start) / step + 1e-9));
        for (long k = first; k <= last; ++k) {
            long i = k;
            if (circle) {
                i %= static_cast<long>(bins);
                if (i < 0) i += bins;
            } else if (i < 0 || i >= static_cast<long>(bins)) {
                continue;
            }
            const double dx = rays[i].x;
            const double dy = rays[i].y;
            const double denominator = dx * ey - dy * ex;
            if (std::fabs(denominator) < 1e-15) {
                r[i] = std::max({r[i], std::hypot(p.x, p.y), std::hypot(q.x, q.y)});
                continue;
            }
            const double t = (p.x * ey - p.y * ex) / denominator;
            if (t >= 0) r[i] = std::max(r[i], t);
        }
    }
    return r;
}

// The outline without the points that lie within a hundredth of a unit of
// the straight line through their neighbours kept so far.
std::vector<PlotPoint> Simplified(const std::vector<PlotPoint>& points, bool closed) {
    if (points.size() < 3) return points;
    std::vector<PlotPoint> kept = {points[0]};
    for (size_t i = 1; i + 1 < points.size() + (closed ? 1 : 0); ++i) {
        const PlotPoint& a = kept.back();
        const PlotPoint& b = points[i];
        const PlotPoint& c = points[(i + 1) % points.size()];
        const double ex = c.x - a.x, ey = c.y - a.y;
        const double length = std::hypot(ex, ey);
        const double off = length > 0 ? std::fabs((b.x - a.x) * ey - (b.y - a.y) * ex) / length
                                      : std::hypot(b.x - a.x, b.y - a.y);
        if (off > 0.01) kept.push_back(b);
    }
    if (!closed) kept.push_back(points.back());
    return kept;
}

// Raises the radius of every cube-map cell whose center ray from the
// origin crosses the triangle p0 p1 p2 to the crossing's distance.
void CastTriangle(const Vec& p0, const Vec& p1, const Vec& p2, unsigned cells, double* radius) {
    const double cellSize = 2.0 / cells;
    // A triangle seen under less than this angle lies in front of every
    // face whose frustum it reaches (a frustum spans at most 54.7 degrees
    // from its axis).
    const double smallAngleCos = std::cos(30 * kPi / 180);
    constexpr double kEdge = 1e-7;
    const double n0 = Norm(p0);
    const double n1 = Norm(p1);
    const double n2 = Norm(p2);
    if (n0 < 1e-9 || n1 < 1e-9 || n2 < 1e-9) return;
    const double widest = std::min({Dot(p0, p1) / (n0 * n1), Dot(p1, p2) / (n1 * n2), Dot(p0, p2) / (n0 * n2)});
    const bool large = widest < smallAngleCos;
    const Vec e1 = Sub(p1, p0);
    const Vec e2 = Sub(p2, p0);
    const Vec toOrigin = {-p0[0], -p0[1], -p0[2]};
    const Vec qvecBase = Cross(toOrigin, e1);
    for (unsigned face = 0; face < 6; ++face) {
        const unsigned axis = face / 2;
        const double sign = face % 2 == 0 ? 1.0 : -1.0;
        const unsigned j = (axis + 1) % 3;
        const unsigned k = (axis + 2) % 3;
        int u0 = 0, u1 = static_cast<int>(cells) - 1, v0 = 0, v1 = static_cast<int>(cells) - 1;
        const double d0 = sign * p0[axis], d1 = sign * p1[axis], d2 = sign * p2[axis];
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
        double* faceRadius = radius + static_cast<size_t>(face) * cells * cells;
        // Moller-Trumbore for the ray t * d from the center, in plain
        // arrays: this loop runs for every cell a triangle may cover.
        const double a[3] = {e1[0], e1[1], e1[2]};
        const double b[3] = {e2[0], e2[1], e2[2]};
        const double o[3] = {toOrigin[0], toOrigin[1], toOrigin[2]};
        const double w[3] = {qvecBase[0], qvecBase[1], qvecBase[2]};
        const double along = (b[0] * w[0] + b[1] * w[1] + b[2] * w[2]);
        for (int v = v0; v <= v1; ++v) {
            for (int u = u0; u <= u1; ++u) {
                double d[3];
                d[axis] = sign;
                d[j] = -1 + (u + 0.5) * cellSize;
                d[k] = -1 + (v + 0.5) * cellSize;
                const double p[3] = {d[1] * b[2] - d[2] * b[1], d[2] * b[0] - d[0] * b[2], d[0] * b[1] - d[1] * b[0]};
                const double det = a[0] * p[0] + a[1] * p[1] + a[2] * p[2];
                if (det > -1e-14 && det < 1e-14) continue;
                const double inv = 1 / det;
                const double bu = (o[0] * p[0] + o[1] * p[1] + o[2] * p[2]) * inv;
                if (bu < -kEdge || bu > 1 + kEdge) continue;
                const double bv = (d[0] * w[0] + d[1] * w[1] + d[2] * w[2]) * inv;
                if (bv < -kEdge || bu + bv > 1 + kEdge) continue;
                const double t = along * inv;
                if (t <= 0) continue;
                const double r = t * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // Other threads cast other triangles into the same cells;
                // the largest radius wins whatever the order.
                std::atomic_ref<double> cell(faceRadius[static_cast<size_t>(v) * cells + u]);
                double held = cell.load(std::memory_order_relaxed);
                while (r > held && !cell.compare_exchange_weak(held, r, std::memory_order_relaxed)) {
                }
            }
        }
    }
}

}  // namespace

DeviceSurface RgbSurface(unsigned steps) {
    DeviceSurface s;
    AddCubeFaces(steps, &s);
    return s;
}

DeviceSurface CmykSurface(unsigned steps, unsigned blackLevels, double inkLimit, double blackLimit) {
    DeviceSurface s;
    AddCubeFaces(steps, &s);
    for (unsigned level = 0; level < blackLevels; ++level) {
        const double k = blackLevels == 1 ? 0 : blackLimit * level / (blackLevels - 1);
        const double room = inkLimit - k;
        if (room > 1e-6) s.levels.push_back({k, room});
    }
    return s;
}

void SurfaceColors(const DeviceSurface& surface, size_t s, std::vector<std::array<double, 4>>* out) {
    out->assign(surface.grid.begin(), surface.grid.end());
    if (surface.levels.empty()) return;
    const double k = surface.levels[s].black;
    const double room = surface.levels[s].room;
    // The cube's surface pushed radially, from a point well inside the cut,
    // onto the ink limit's plane where it lies beyond it: the cut cube is
    // convex, so this keeps the grid's triangles a closed surface of it.
    const double inner = std::min(0.5, room / 4);
    for (std::array<double, 4>& c : *out) {
        const double sum = c[0] + c[1] + c[2];
        if (sum > room) {
            const double scale = (room - 3 * inner) / (sum - 3 * inner);
            for (int i = 0; i < 3; ++i) c[i] = std::clamp(inner + scale * (c[i] - inner), 0.0, 1.0);
        }
        c[3] = k;
    }
}

DeviceSurface GraySurface(unsigned steps) {
    DeviceSurface s;
    for (unsigned i = 0; i <= steps; ++i) s.grid.push_back({static_cast<double>(i) / steps, 0, 0, 0});
    return s;
}

RadialGamut::RadialGamut(size_t surfaces, size_t meshColors, const SurfaceVertices& surfaceVertices,
                         const std::vector<Triangle>& triangles, LabPoint center, unsigned cells, TaskPool* pool)
    : center_(center), cells_(cells), radius_(static_cast<size_t>(6) * cells * cells, 0.0) {
    auto corners = [&](const std::vector<LabPoint>& lab, const Triangle& t, Vec* p) {
        for (int c = 0; c < 3; ++c) p[c] = {lab[t[c]].L - center.L, lab[t[c]].a - center.a, lab[t[c]].b - center.b};
    };
    // Whether each vertex of the surfaces cast second lies deep inside
    // what the first enclose.
    std::vector<char> deep(surfaces * meshColors);
    auto hidden = [&](size_t s, const Triangle& t) {
        const size_t base = s * meshColors;
        return deep[base + t[0]] && deep[base + t[1]] && deep[base + t[2]];
    };
    // Many surfaces (the black separations of CMYK) lie mostly inside
    // each other: every fourth and the last are cast first, and the rest's
    // triangles only where they reach out of what those enclose. A task
    // casts a surface, or a block of its triangles when there are few.
    const bool few = surfaces < 8;
    const size_t blockSize = few ? 4096 : std::max<size_t>(1, triangles.size());
    const size_t blocks = (triangles.size() + blockSize - 1) / blockSize;
    std::vector<size_t> first, second;
    for (size_t s = 0; s < surfaces; ++s) (few || s % 4 == 0 || s + 1 == surfaces ? first : second).push_back(s);
    auto cast = [&](const std::vector<size_t>& list, bool skipHidden) {
        RunEach(pool, list.size() * blocks, [&](size_t task) {
            const size_t s = list[task / blocks];
            std::vector<LabPoint> lab;
            surfaceVertices(s, &lab);
            const size_t end = std::min(triangles.size(), (task % blocks + 1) * blockSize);
            for (size_t i = task % blocks * blockSize; i < end; ++i) {
                if (skipHidden && hidden(s, triangles[i])) continue;
                Vec p[3];
                corners(lab, triangles[i], p);
                CastTriangle(p[0], p[1], p[2], cells, radius_.data());
            }
        });
    };
    cast(first, false);
    RunEach(pool, second.size(), [&](size_t k) {
        std::vector<LabPoint> lab;
        surfaceVertices(second[k], &lab);
        for (size_t i = 0; i < meshColors; ++i) deep[second[k] * meshColors + i] = Inside(lab[i], -kMargin) ? 1 : 0;
    });
    cast(second, true);

    // The sections and the projection need only the triangles near the
    // surface, and only their corners are kept: a part a surface, its
    // corners numbered anew.
    parts_.resize(surfaces);
    RunEach(pool, surfaces, [&](size_t s) {
        std::vector<LabPoint> lab;
        surfaceVertices(s, &lab);
        std::vector<char> near(meshColors);
        for (size_t i = 0; i < meshColors; ++i) near[i] = Inside(lab[i], -kMargin) ? 0 : 1;
        constexpr uint32_t kNone = UINT32_MAX;
        std::vector<uint32_t> number(meshColors, kNone);
        MeshPart& part = parts_[s];
        for (const Triangle& t : triangles) {
            if (!near[t[0]] && !near[t[1]] && !near[t[2]]) continue;
            Triangle renumbered{};
            for (int c = 0; c < 3; ++c) {
                if (number[t[c]] == kNone) {
                    number[t[c]] = static_cast<uint32_t>(part.vertices.size());
                    part.vertices.push_back(lab[t[c]]);
                }
                renumbered[c] = number[t[c]];
            }
            part.triangles.push_back(renumbered);
        }
        part.vertices.shrink_to_fit();
        part.triangles.shrink_to_fit();
    });
}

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

double RadialGamut::RadiusTowards(double x, double y, double z) const {
    const double d[3] = {x, y, z};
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

std::vector<PlotPoint> RadialGamut::SliceOutline(double L, unsigned hues) const {
    // The triangles' crossings of the plane at L, as segments in a*b*
    // round the axis.
    const std::vector<std::array<PlotPoint, 2>> segments = Crossings(
        parts_, [&](const LabPoint& p) { return p.L - L; },
        [&](const LabPoint& x) {
            return PlotPoint{x.a - center_.a, x.b - center_.b};
        });
    std::vector<double> r = OutermostCrossings(segments, 0, 2 * kPi, hues, false);
    std::vector<PlotPoint> outline;
    bool any = false;
    for (unsigned i = 0; i < hues; ++i) {
        any = any || r[i] >= 0;
        const double h = 2 * kPi * i / hues;
        const double c = std::max(r[i], 0.0);
        outline.push_back({center_.a + c * std::cos(h), center_.b + c * std::sin(h)});
    }
    if (!any) outline.clear();
    return Simplified(outline, true);
}

std::vector<PlotPoint> RadialGamut::ProjectedOutline(unsigned hues, TaskPool* pool) const {
    // The projection of the closed surfaces covers the body's, and its
    // rim is made of projected triangle edges: the outermost crossing of
    // each hue ray with any of them, a block of triangles a task.
    constexpr size_t kBlock = 8192;
    std::vector<std::array<size_t, 2>> blocks;  // part, first triangle
    for (size_t p = 0; p < parts_.size(); ++p) {
        for (size_t first = 0; first < parts_[p].triangles.size(); first += kBlock) blocks.push_back({p, first});
    }
    std::vector<std::vector<double>> blockRadii(blocks.size());
    RunEach(pool, blocks.size(), [&](size_t block) {
        const MeshPart& part = parts_[blocks[block][0]];
        const size_t first = blocks[block][1];
        const size_t end = std::min(part.triangles.size(), first + kBlock);
        std::vector<std::array<PlotPoint, 2>> segments;
        segments.reserve((end - first) * 3);
        for (size_t i = first; i < end; ++i) {
            for (int e = 0; e < 3; ++e) {
                const LabPoint& p = part.vertices[part.triangles[i][e]];
                const LabPoint& q = part.vertices[part.triangles[i][(e + 1) % 3]];
                segments.push_back({PlotPoint{p.a - center_.a, p.b - center_.b},
                                    PlotPoint{q.a - center_.a, q.b - center_.b}});
            }
        }
        blockRadii[block] = OutermostCrossings(segments, 0, 2 * kPi, hues, false);
    });
    std::vector<double> r(hues, -1);
    for (const std::vector<double>& radii : blockRadii) {
        for (unsigned i = 0; i < hues; ++i) r[i] = std::max(r[i], radii[i]);
    }
    std::vector<PlotPoint> outline;
    for (unsigned i = 0; i < hues; ++i) {
        const double h = 2 * kPi * i / hues;
        const double c = std::max(r[i], 0.0);
        outline.push_back({center_.a + c * std::cos(h), center_.b + c * std::sin(h)});
    }
    return Simplified(outline, true);
}

std::vector<PlotPoint> RadialGamut::HueOutline(double hueDegrees, unsigned steps) const {
    // The triangles' crossings of the plane through the neutral axis at
    // the hue, as segments in (C*, L*) about the center, cut at the axis.
    const double h = hueDegrees * kPi / 180;
    const double ch = std::cos(h);
    const double sh = std::sin(h);
    std::vector<std::array<PlotPoint, 2>> segments;
    const auto crossings = Crossings(
        parts_, [&](const LabPoint& p) { return -(p.a - center_.a) * sh + (p.b - center_.b) * ch; },
        [&](const LabPoint& x) {
            return PlotPoint{(x.a - center_.a) * ch + (x.b - center_.b) * sh, x.L - center_.L};
        });
    for (std::array<PlotPoint, 2> ends : crossings) {
        if (ends[0].x < 0 && ends[1].x < 0) continue;
        if (ends[0].x < 0 || ends[1].x < 0) {
            // The part on the hue's side of the axis.
            PlotPoint& out = ends[0].x < 0 ? ends[0] : ends[1];
            const PlotPoint& in = ends[0].x < 0 ? ends[1] : ends[0];
            const double f = in.x / (in.x - out.x);
            out = {0, in.y + f * (out.y - in.y)};
        }
        segments.push_back({ends[0], ends[1]});
    }
    const std::vector<double> r = OutermostCrossings(segments, -kPi / 2, kPi, steps + 1, true);
    std::vector<PlotPoint> outline;
    for (unsigned i = 0; i <= steps; ++i) {
        const double angle = -kPi / 2 + kPi * i / steps;
        const double s = std::max(r[i], 0.0);
        outline.push_back({s * std::cos(angle), center_.L + s * std::sin(angle)});
    }
    return Simplified(outline, false);
}
