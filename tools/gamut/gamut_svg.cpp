/*
 * Builds the SVG picture as one string from a GamutDrawing. LayoutOf first derives the axis ranges
 * and positions from the outlines and the numbers of profiles and hues; then the legend, the a*b*
 * plot and the lightness-chroma panels are appended in that order. Frame maps data to pixels for
 * both kinds of plot, and Axes and Outline draw through it. SVG paints in document order, so what
 * is appended later lies on top. A profile's index picks its color and dash in the legend and the
 * plots alike.
 */
#include "gamut/gamut_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/xml_text.h"

namespace {

constexpr const char* kColors[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                   "#9467bd", "#8c564b", "#e377c2", "#17becf"};
// As many entries as kColors, so color and dash repeat together: profile 8 looks like profile 0.
// "none" stands for a solid line and is recognized by DashAttribute.
constexpr const char* kDashes[] = {"none", "8 4", "2 3", "10 3 2 3", "4 4", "12 2", "1 2", "6 2 2 2"};

// The stroke color and dash pattern of profile `index`, as SVG attribute
// values ("#1f77b4", "none" or "8 4").
const char* ProfileColor(size_t index) { return kColors[index % std::size(kColors)]; }
const char* ProfileDash(size_t index) { return kDashes[index % std::size(kDashes)]; }

// The stroke-dasharray attribute of profile `index`; none for a solid line.
std::string DashAttribute(size_t index) {
    // Held as a std::string so that the comparison with "none" is by content, not by pointer.
    const std::string dash = ProfileDash(index);
    return dash == "none" ? "" : " stroke-dasharray=\"" + dash + "\"";
}

// Wide enough for the three panel columns HuePanels places: the last starts at 630 + 2 * 175 = 980
// and ends at 1105.
constexpr double kWidth = 1160;
constexpr double kLegendTop = 48;
constexpr double kLegendRow = 20;
constexpr double kPlotSize = 460;  // the a*b* plot's square, in pixels

// Formats a coordinate or label with at most one decimal: 12.34 gives "12.3" and 12.0 gives "12".
// A small negative such as -0.04 prints as "-0.0", is cut to "-0" and comes out as "0".
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s == "-0" ? "0" : s;
}

// A plot's mapping from data units to pixels.
struct Frame {
    double left, top, width, height;
    // Each maximum must exceed its minimum, since X and Y divide by the difference.
    double xMin, xMax, yMin, yMax;
    double X(double x) const { return left + (x - xMin) / (xMax - xMin) * width; }
    // SVG's y grows downward, so the value is subtracted from the bottom edge: yMax lands on
    // `top`, yMin on `top + height`.
    double Y(double y) const { return top + height - (y - yMin) / (yMax - yMin) * height; }
};

// The first multiple of `step` at or above `low`, as a count of steps.
int FirstTick(double low, double step) { return static_cast<int>(std::ceil(low / step - 1e-9)); }

// Grid lines, ticks with labels and axis names for `frame`.
void Axes(const Frame& f, double xStep, double yStep, const char* xName, const char* yName, std::string* svg) {
    *svg += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    // Counts whole steps and multiplies, so rounding errors don't add up from tick to tick; the
    // 1e-9 keeps a tick that falls on the far edge. From -100 to 100 by 20, n runs from -5 to 5.
    // The line at zero is drawn darker.
    for (int n = FirstTick(f.xMin, xStep); n * xStep <= f.xMax + 1e-9; ++n) {
        const double x = n * xStep;
        *svg += "<line x1=\"" + Number(f.X(x)) + "\" y1=\"" + Number(f.top) + "\" x2=\"" + Number(f.X(x)) + "\" y2=\"" +
                Number(f.top + f.height) + "\"" + (std::fabs(x) < 1e-9 ? " stroke=\"#999\"" : "") + "/>\n";
    }
    for (int n = FirstTick(f.yMin, yStep); n * yStep <= f.yMax + 1e-9; ++n) {
        const double y = n * yStep;
        *svg += "<line x1=\"" + Number(f.left) + "\" y1=\"" + Number(f.Y(y)) + "\" x2=\"" + Number(f.left + f.width) +
                "\" y2=\"" + Number(f.Y(y)) + "\"" + (std::fabs(y) < 1e-9 ? " stroke=\"#999\"" : "") + "/>\n";
    }
    *svg += "</g>\n<rect x=\"" + Number(f.left) + "\" y=\"" + Number(f.top) + "\" width=\"" + Number(f.width) +
            "\" height=\"" + Number(f.height) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    *svg += "<g font-family=\"sans-serif\" font-size=\"10\" fill=\"#444\">\n";
    // The ticks are walked again for the labels, which go into a group of their own: inside the
    // grid's group the text would inherit its gray stroke.
    for (int n = FirstTick(f.xMin, xStep); n * xStep <= f.xMax + 1e-9; ++n) {
        const double x = n * xStep;
        *svg += "<text x=\"" + Number(f.X(x)) + "\" y=\"" + Number(f.top + f.height + 12) +
                "\" text-anchor=\"middle\">" + Number(x) + "</text>\n";
    }
    for (int n = FirstTick(f.yMin, yStep); n * yStep <= f.yMax + 1e-9; ++n) {
        // The label ends 4 pixels left of the frame, and its baseline sits 3 below the grid line
        // to center the digits on it.
        const double y = n * yStep;
        *svg += "<text x=\"" + Number(f.left - 4) + "\" y=\"" + Number(f.Y(y) + 3) + "\" text-anchor=\"end\">" +
                Number(y) + "</text>\n";
    }
    *svg += "<text x=\"" + Number(f.left + f.width / 2) + "\" y=\"" + Number(f.top + f.height + 26) +
            "\" text-anchor=\"middle\" font-size=\"12\">" + xName + "</text>\n";
    *svg += "<text x=\"" + Number(f.left - 30) + "\" y=\"" + Number(f.top + f.height / 2) +
            "\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 " + Number(f.left - 30) + " " +
            Number(f.top + f.height / 2) + ")\">" + yName + "</text>\n</g>\n";
}

// Draws one closed outline. `what` begins inside the class attribute's quotes, so the caller must
// close them and the quotes of any attribute that follows, as in `projection" data-profile="0"`.
// Without points the polygon is still written, but shows nothing.
void Outline(const Frame& f, const std::vector<PlotPoint>& points, size_t profile, const std::string& what,
             double strokeWidth, std::string* svg) {
    *svg += "<polygon class=\"" + what + " fill=\"none\" stroke=\"" + ProfileColor(profile) + "\" stroke-width=\"" +
            Number(strokeWidth) + "\" stroke-linejoin=\"round\"";
    *svg += DashAttribute(profile);
    *svg += " points=\"";
    for (size_t i = 0; i < points.size(); ++i) {
        *svg += (i == 0 ? "" : " ") + Number(f.X(points[i].x)) + "," + Number(f.Y(points[i].y));
    }
    *svg += "\"/>\n";
}

// The smallest multiple of `step` at least `value`, and at least `least`.
double RoundedUp(double value, double step, double least) { return std::max(least, std::ceil(value / step) * step); }

// The layout of the picture: the a*b* plot's range (steps of 20) and the
// lightness-chroma panels' chroma range, the top of the plots, the panels'
// rows and size, and the picture's height.
struct Layout {
    // The plot runs from -reach to reach on both axes, which keeps zero in its middle.
    double reach = 0;
    double chromaReach = 0;
    double plotTop = 0;
    size_t columns = 3;
    double panelWidth = 125;
    double panelHeight = 0;
    double height = 0;
};

Layout LayoutOf(const GamutDrawing& d) {
    Layout layout;
    // The a*b* range covers every outline, in steps of 20.
    double reach = 0;
    double chromaReach = 0;
    for (const GamutDrawing::Profile& p : d.profiles) {
        // Absolute values of both coordinates, because one range serves both axes and both signs.
        for (const PlotPoint& q : p.projection) reach = std::max({reach, std::fabs(q.x), std::fabs(q.y)});
        for (const auto& slice : p.slices) {
            for (const PlotPoint& q : slice) reach = std::max({reach, std::fabs(q.x), std::fabs(q.y)});
        }
        for (const auto& hue : p.hues) {
            // Chroma isn't negative, so x is compared as it is; y is lightness, whose axis is
            // fixed at 0 to 100.
            for (const PlotPoint& q : hue) chromaReach = std::max(chromaReach, q.x);
        }
    }
    // The 5 leaves a margin before rounding: 128 gives 133, then 140, while 96 gives 101, then
    // 120. The result stays within 100 to 200.
    layout.reach = std::min(RoundedUp(reach + 5, 20, 100), 200.0);
    layout.chromaReach = std::min(RoundedUp(chromaReach + 5, 25, 100), 200.0);

    // Leaves room for one legend row per profile: with two, 48 + 40 + 30 = 118.
    layout.plotTop = kLegendTop + kLegendRow * static_cast<double>(d.profiles.size()) + 30;
    // Rounds up, so 4 hues in 3 columns take 2 rows. No hues give 0, which the next line raises to
    // 1 to keep the divisor below from being zero.
    const size_t rows = (d.hueAngles.size() + layout.columns - 1) / layout.columns;
    const double rowCount = static_cast<double>(std::max<size_t>(rows, 1));
    // Shares the a*b* plot's height among the rows, with 40 pixels between them for tick labels
    // and axis names. Two rows would get 210 each and are held to 200; three get about 126.7.
    layout.panelHeight = std::min(200.0, (kPlotSize - 40 * (rowCount - 1)) / rowCount);
    layout.height = layout.plotTop + std::max(kPlotSize, rowCount * (layout.panelHeight + 40) - 40) + 50;
    return layout;
}

// The legend: a stroke sample and the label of each profile.
void Legend(const GamutDrawing& d, std::string* svg) {
    for (size_t i = 0; i < d.profiles.size(); ++i) {
        // Rows start 10 pixels below kLegendTop, at 58, 78 and so on; LayoutOf reserves the same
        // kLegendRow per profile.
        const double y = kLegendTop + kLegendRow * static_cast<double>(i) + 10;
        *svg += std::string("<line class=\"legend\" data-profile=\"") + std::to_string(i) + "\" x1=\"70\" y1=\"" +
                Number(y) + "\" x2=\"130\" y2=\"" + Number(y) + "\" stroke=\"" + ProfileColor(i) +
                "\" stroke-width=\"3\"" + DashAttribute(i);
        *svg += "/>\n<text x=\"140\" y=\"" + Number(y + 4) +
                "\" font-family=\"sans-serif\" font-size=\"12\" "
                "fill=\"#222\">" +
                XmlEscaped(d.profiles[i].label) + "</text>\n";
    }
}

// The image's colors as dots under the outlines, those within the plot.
void Dots(const Frame& ab, const std::vector<GamutDrawing::Dot>& dots, double reach, std::string* svg) {
    if (dots.empty()) return;
    *svg += "<g class=\"image\" stroke=\"none\">\n";
    for (const GamutDrawing::Dot& dot : dots) {
        // The range is fitted to the outlines, not to the image, so a dot may lie beyond the
        // frame; one exactly on the edge is kept.
        if (std::fabs(dot.ab.x) > reach || std::fabs(dot.ab.y) > reach) continue;
        // Holds "#", six hex digits and the terminator; the mask to 24 bits ensures there are
        // never more digits.
        char fill[8];
        std::snprintf(fill, sizeof fill, "#%06x", dot.rgb & 0xffffffu);
        *svg += "<circle cx=\"" + Number(ab.X(dot.ab.x)) + "\" cy=\"" + Number(ab.Y(dot.ab.y)) +
                "\" r=\"1.6\" fill=\"" + fill + "\"/>\n";
    }
    *svg += "</g>\n";
}

// The a*b* plot: axes, the note on the slices, the dots, each profile's
// projection and slices; the first profile with a body (not a gray line)
// carries the slices' lightnesses at the top of its outlines.
void AbPlot(const GamutDrawing& d, const Layout& layout, std::string* svg) {
    const double reach = layout.reach;
    // The 70 pixels on the left hold the tick labels and the rotated axis name.
    const Frame ab{70, layout.plotTop, kPlotSize, kPlotSize, -reach, reach, -reach, reach};
    Axes(ab, 20, 20, "a*", "b*", svg);
    std::string lightnessNote = "thin: L* = ";
    for (size_t s = 0; s < d.lightnesses.size(); ++s) lightnessNote += (s == 0 ? "" : ", ") + Number(d.lightnesses[s]);
    *svg += "<text x=\"" + Number(ab.left + 6) + "\" y=\"" + Number(ab.top + 14) +
            "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#444\">" + lightnessNote +
            "; thick: all L* projected</text>\n";
    // Drawn before the outlines so that the dots don't cover them.
    Dots(ab, d.dots, reach, svg);
    // The number of profiles means "none found yet"; the loop stops at the first profile with a
    // slice of three or more points. A gray profile's slice has one point at most, so it is passed
    // over.
    size_t labelled = d.profiles.size();
    for (size_t i = 0; i < d.profiles.size() && labelled == d.profiles.size(); ++i) {
        for (const auto& slice : d.profiles[i].slices) {
            if (slice.size() >= 3) labelled = i;
        }
    }
    for (size_t i = 0; i < d.profiles.size(); ++i) {
        const GamutDrawing::Profile& p = d.profiles[i];
        Outline(ab, p.projection, i, "projection\" data-profile=\"" + std::to_string(i) + "\"", 2.5, svg);
        // Slice s belongs to d.lightnesses[s], so a profile must not hold more slices than there
        // are lightnesses.
        for (size_t s = 0; s < p.slices.size(); ++s) {
            Outline(ab, p.slices[s], i,
                    "slice\" data-profile=\"" + std::to_string(i) + "\" data-L=\"" + Number(d.lightnesses[s]) + "\"",
                    1.2, svg);
            if (i != labelled || p.slices[s].size() < 3) continue;
            // The greatest b* is the highest point on the page, as Frame::Y flips the axis; the
            // label goes 3 pixels right of it and above.
            const auto top = std::max_element(p.slices[s].begin(), p.slices[s].end(),
                                              [](const PlotPoint& a, const PlotPoint& b) { return a.y < b.y; });
            *svg += "<text x=\"" + Number(ab.X(top->x) + 3) + "\" y=\"" + Number(ab.Y(top->y) - 3) +
                    "\" font-family=\"sans-serif\" font-size=\"10\" fill=\"#444\">L*" + Number(d.lightnesses[s]) +
                    "</text>\n";
        }
    }
}

// One lightness-chroma panel per hue, with each profile's outline there.
void HuePanels(const GamutDrawing& d, const Layout& layout, std::string* svg) {
    for (size_t h = 0; h < d.hueAngles.size(); ++h) {
        // Columns are 175 pixels apart: hue 4 falls in column 1 of row 1, so its panel starts at x
        // = 805.
        const double left = 630 + static_cast<double>(h % layout.columns) * (layout.panelWidth + 50);
        const size_t row = h / layout.columns;
        const double top = layout.plotTop + static_cast<double>(row) * (layout.panelHeight + 40);
        const Frame lc{left, top, layout.panelWidth, layout.panelHeight, 0, layout.chromaReach, 0, 100};
        // Beyond a chroma of 100 the ticks go by 50, so that their labels don't crowd a panel 125
        // pixels wide.
        Axes(lc, layout.chromaReach > 100 ? 50 : 25, 25, "C*", "L*", svg);
        *svg += "<text x=\"" + Number(left + layout.panelWidth - 4) + "\" y=\"" + Number(top + 13) +
                "\" text-anchor=\"end\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#444\">h = " +
                Number(d.hueAngles[h]) + "\u00b0</text>\n";
        for (size_t i = 0; i < d.profiles.size(); ++i) {
            // A profile with fewer hue outlines than there are angles is left out of the remaining
            // panels.
            if (h >= d.profiles[i].hues.size()) continue;
            Outline(lc, d.profiles[i].hues[h], i,
                    "hue\" data-profile=\"" + std::to_string(i) + "\" data-hue=\"" + Number(d.hueAngles[h]) + "\"", 1.5,
                    svg);
        }
    }
}

}  // namespace

std::string GamutSvg(const GamutDrawing& d) {
    const Layout layout = LayoutOf(d);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" +
           Number(layout.height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(layout.height) + "\">\n";
    // The background has to come first, or it would paint over the rest.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + Number(kWidth / 2) +
           "\" y=\"28\" text-anchor=\"middle\" font-family=\"sans-serif\" "
           "font-size=\"18\" fill=\"#222\">" +
           XmlEscaped(d.title) + "</text>\n";
    Legend(d, &svg);
    AbPlot(d, layout, &svg);
    HuePanels(d, layout, &svg);
    svg += "</svg>\n";
    return svg;
}
