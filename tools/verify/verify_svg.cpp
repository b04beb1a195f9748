/*
 * Builds an SVG picture as one string: a title, a histogram of the color differences, and a grid
 * of swatch pairs. The vertical layout is fixed from the top down, with the histogram at a set
 * place and the grid below it, and only the number of grid rows changes the total height.
 * Coordinates and differences go through one number formatter, and text from the caller is escaped
 * before it enters the markup.
 */
#include "verify/verify_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/xml_text.h"

namespace {

constexpr int kColumns = 20;
constexpr double kCell = 56;  // a patch's two swatches and its gap, in pixels
// Two swatches take 48 of a cell's 56 pixels, leaving a gap of 8 before the next patch.
constexpr double kSwatch = 24;
constexpr double kMargin = 40;
constexpr double kHistogramHeight = 240;
// 2 * 40 + 20 * 56 = 1200 pixels.
constexpr double kWidth = kMargin * 2 + kColumns * kCell;

// Shortens two-decimal text: 2.50 becomes 2.5 and 3.00 becomes 3. The zeros stop at the decimal
// point, so 100.00 keeps its own and gives 100. A tiny negative such as -0.001 comes out as 0.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string Hex(unsigned rgb) {
    char text[8];
    // The mask keeps the result at six digits, which with '#' and the terminator exactly fills
    // `text`.
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return text;
}

// A bin width of 0.25, 0.5, 1, 2 or 5 giving at most 40 bins up to `max`.
double BinWidth(double max) {
    for (double w : {0.25, 0.5, 1.0, 2.0, 5.0}) {
        // For a maximum of 12, 0.25 would need 48 bins, so 0.5 is chosen with 24.
        if (max / w <= 40) return w;
    }
    // Reached only above 200, where the width becomes a whole number: 250 gives 7.
    return std::ceil(max / 40);
}

void Histogram(const VerifyDrawing& d, double top, std::string* svg) {
    double max = 0;
    for (const VerifyDrawing::Swatch& s : d.swatches) max = std::max(max, s.deltaE);
    const double width = BinWidth(max);
    // The added bin takes a maximum lying exactly on an edge: 10 at width 0.25 has index 40 and
    // needs 41 bins. It also leaves one bin when there are no swatches, so max_element below has
    // something to point at.
    const auto bins = static_cast<size_t>(std::floor(max / width)) + 1;
    std::vector<size_t> counts(bins, 0);
    for (const VerifyDrawing::Swatch& s : d.swatches) {
        ++counts[std::min(bins - 1, static_cast<size_t>(std::floor(s.deltaE / width)))];
    }
    const size_t most = *std::max_element(counts.begin(), counts.end());
    const double plotWidth = kWidth - 2 * kMargin;
    const double bar = plotWidth / static_cast<double>(bins);
    const double base = top + kHistogramHeight;
    *svg += "<text x=\"" + Number(kMargin) + "\" y=\"" + Number(top - 12) + "\">Patches by " + XmlEscaped(d.metric) +
            " (bins of " + Number(width) + ")</text>\n";
    *svg += "<line x1=\"" + Number(kMargin) + "\" y1=\"" + Number(base) + "\" x2=\"" + Number(kWidth - kMargin) +
            "\" y2=\"" + Number(base) + "\" stroke=\"#999\"/>\n";
    for (size_t i = 0; i < bins; ++i) {
        // Bars are scaled to the fullest bin, which gets the whole height; `most` is 0 only when
        // there are no swatches.
        const double h = most == 0 ? 0 : kHistogramHeight * static_cast<double>(counts[i]) / static_cast<double>(most);
        const double x = kMargin + bar * static_cast<double>(i);
        *svg += "<rect class=\"bar\" data-from=\"" + Number(width * static_cast<double>(i)) + "\" data-to=\"" +
                Number(width * static_cast<double>(i + 1)) + "\" data-count=\"" + std::to_string(counts[i]) +
                "\" x=\"" + Number(x + 1) + "\" y=\"" + Number(base - h) + "\" width=\"" +
                Number(std::max(1.0, bar - 2)) + "\" height=\"" + Number(h) + "\" fill=\"#4a78b0\"/>\n";
        // Above 20 bins only every fifth is labeled, to keep the numbers from crowding.
        if (bins <= 20 || i % 5 == 0) {
            *svg += "<text x=\"" + Number(x) + "\" y=\"" + Number(base + 14) + "\" font-size=\"10\">" +
                    Number(width * static_cast<double>(i)) + "</text>\n";
        }
    }
    *svg += "<text x=\"" + Number(kMargin) + "\" y=\"" + Number(top - 28) +
            "\" font-size=\"10\">most in a bin: " + std::to_string(most) + "</text>\n";
}

}  // namespace

std::string VerifySvg(const VerifyDrawing& d) {
    // Rounds up, so 41 swatches take three rows and none take zero.
    const size_t rows = (d.swatches.size() + kColumns - 1) / kColumns;
    const double histogramTop = 110;
    const double gridTop = histogramTop + kHistogramHeight + 70;
    // Each row is 42 pixels, a swatch plus 18 for its caption. Two rows give 420 + 84 + 20 = 524.
    const double height = gridTop + static_cast<double>(rows) * (kSwatch + 18) + 20;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(kWidth) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " +
                      Number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // SVG paints in document order, so the background must come first.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + Number(kMargin) + "\" y=\"28\" font-size=\"16\">" + XmlEscaped(d.title) + "</text>\n";
    Histogram(d, histogramTop, &svg);
    svg += "<text x=\"" + Number(kMargin) + "\" y=\"" + Number(gridTop - 20) + "\">Each patch, worst " +
           XmlEscaped(d.metric) + " first: the reference on the left, the compared color on the right.</text>\n";
    // Swatches are drawn in the order given; the caption's "worst first" holds only if the caller
    // has sorted them.
    for (size_t i = 0; i < d.swatches.size(); ++i) {
        const VerifyDrawing::Swatch& s = d.swatches[i];
        const size_t row = i / kColumns;
        // Swatch 23 lands in row 1, column 3, at x 208 and y 462.
        const double x = kMargin + static_cast<double>(i % kColumns) * kCell;
        const double y = gridTop + static_cast<double>(row) * (kSwatch + 18);
        svg += "<g class=\"patch\" data-id=\"" + XmlEscaped(s.id) + "\" data-de=\"" + Number(s.deltaE) + "\"><title>" +
               XmlEscaped(s.id) + ": " + XmlEscaped(d.metric) + " " + Number(s.deltaE) + "</title>";
        svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(kSwatch) + "\" height=\"" +
               Number(kSwatch) + "\" fill=\"" + Hex(s.reference) + "\"/>";
        svg += "<rect x=\"" + Number(x + kSwatch) + "\" y=\"" + Number(y) + "\" width=\"" + Number(kSwatch) +
               "\" height=\"" + Number(kSwatch) + "\" fill=\"" + Hex(s.sample) + "\"/>";
        svg += "<text x=\"" + Number(x) + "\" y=\"" + Number(y + kSwatch + 12) + "\" font-size=\"9\">" +
               XmlEscaped(s.id) + " " + Number(s.deltaE) + "</text></g>\n";
    }
    svg += "</svg>\n";
    return svg;
}
