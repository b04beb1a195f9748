// Color differences between two CIELAB colors: CIE76 (the Euclidean
// distance), CIE94 with the graphic arts weights (kL 1, K1 0.045,
// K2 0.015), and CIEDE2000 as Sharma, Wu and Dalal write it out (the mean
// hue taken across the 0/360 seam, the hue difference zero where either
// chroma is). CIE94 is not symmetric: its weights use the first color's
// chroma, the reference's.
#ifndef ZIZAVAZ_TOOLS_VERIFY_DELTA_E_H
#define ZIZAVAZ_TOOLS_VERIFY_DELTA_E_H

struct Lab {
    double L = 0, a = 0, b = 0;
};

double DeltaE76(const Lab& reference, const Lab& sample);
double DeltaE94(const Lab& reference, const Lab& sample);
double DeltaE2000(const Lab& reference, const Lab& sample);

// CIELAB of XYZ (Y 0..100) against the D50 white of the ICC PCS, as
// measurement files give XYZ.
Lab LabOfXyz(double X, double Y, double Z);

#endif
