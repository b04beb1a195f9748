/*
 * Computes three color differences from Lab pairs, and Lab from XYZ. The two simpler formulas work
 * on the a and b differences directly; the third rescales a, derives chroma and hue angles in
 * degrees, and weights each difference before summing. The functions share no state, and angles
 * become radians only at the trigonometric calls.
 */
#include "verify/delta_e.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double Degrees(double radians) { return radians * 180 / kPi; }
double Radians(double degrees) { return degrees * kPi / 180; }
double Square(double x) { return x * x; }

// The hue angle in degrees, 0..360; 0 for a neutral.
double Hue(double b, double a) {
    // A fixed 0 for neutrals matters to DeltaE2000, which adds the two hues when one color has no
    // chroma.
    if (a == 0 && b == 0) return 0;
    const double h = Degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
}

}  // namespace

double DeltaE76(const Lab& r, const Lab& s) {
    return std::sqrt(Square(r.L - s.L) + Square(r.a - s.a) + Square(r.b - s.b));
}

double DeltaE94(const Lab& r, const Lab& s) {
    const double c1 = std::hypot(r.a, r.b);
    const double c2 = std::hypot(s.a, s.b);
    const double dL = r.L - s.L;
    const double dC = c1 - c2;
    // ΔH² from Δa² + Δb² - ΔC², which rounding can push below zero.
    const double dH2 = std::fmax(0.0, Square(r.a - s.a) + Square(r.b - s.b) - Square(dC));
    const double sC = 1 + 0.045 * c1;
    const double sH = 1 + 0.015 * c1;
    return std::sqrt(Square(dL) + Square(dC / sC) + dH2 / Square(sH));
}

double DeltaE2000(const Lab& r, const Lab& s) {
    const double cMean = (std::hypot(r.a, r.b) + std::hypot(s.a, s.b)) / 2;
    const double c7 = std::pow(cMean, 7);
    // g stretches a near the neutral axis: it is 0.5 at zero chroma, about 0.146 at a mean of 25,
    // and nears 0 for strong colors.
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * r.a;
    const double a2 = (1 + g) * s.a;
    const double c1 = std::hypot(a1, r.b);
    const double c2 = std::hypot(a2, s.b);
    const double h1 = Hue(r.b, a1);
    const double h2 = Hue(s.b, a2);

    const double dL = s.L - r.L;
    const double dC = c2 - c1;
    double dh = 0;
    if (c1 * c2 != 0) {
        // Takes the short way round the circle: from 350 to 10 the raw -340 becomes 20.
        dh = h2 - h1;
        if (dh > 180) {
            dh -= 360;
        } else if (dh < -180) {
            dh += 360;
        }
    }
    const double dH = 2 * std::sqrt(c1 * c2) * std::sin(Radians(dh / 2));

    const double lMean = (r.L + s.L) / 2;
    const double cMeanPrime = (c1 + c2) / 2;
    // If either chroma is zero, that color's hue is 0, so the plain sum is the other's hue.
    double hMean = h1 + h2;
    if (c1 * c2 != 0) {
        if (std::fabs(h1 - h2) <= 180) {
            hMean = (h1 + h2) / 2;
        } else if (h1 + h2 < 360) {
            // Across the seam the halved sum would point the opposite way: 340 and 10 give 355,
            // while 350 and 20 give 5 in the branch below.
            hMean = (h1 + h2 + 360) / 2;
        } else {
            hMean = (h1 + h2 - 360) / 2;
        }
    }
    const double t = 1 - 0.17 * std::cos(Radians(hMean - 30)) + 0.24 * std::cos(Radians(2 * hMean)) +
                     0.32 * std::cos(Radians(3 * hMean + 6)) - 0.20 * std::cos(Radians(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-Square((hMean - 275) / 25));
    const double cMean7 = std::pow(cMeanPrime, 7);
    const double rC = 2 * std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7)));
    const double sL = 1 + 0.015 * Square(lMean - 50) / std::sqrt(20 + Square(lMean - 50));
    const double sC = 1 + 0.045 * cMeanPrime;
    const double sH = 1 + 0.015 * cMeanPrime * t;
    // The rotation term couples chroma and hue differences, and is strongest around hue 275, where
    // dTheta peaks at 30.
    const double rT = -std::sin(Radians(2 * dTheta)) * rC;
    return std::sqrt(Square(dL / sL) + Square(dC / sC) + Square(dH / sH) + rT * (dC / sC) * (dH / sH));
}

Lab LabOfXyz(double X, double Y, double Z) {
    constexpr double kWhite[3] = {96.42, 100.0, 82.49};
    const double xyz[3] = {X, Y, Z};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double t = xyz[i] / kWhite[i];
        // The linear piece replaces the cube root near black, where its slope grows without bound;
        // both give 6/29 at the threshold.
        f[i] = t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}
