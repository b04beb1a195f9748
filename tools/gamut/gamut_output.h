// What the gamut command shows of its measurements: the SVG picture
// (gamut/gamut_svg.h), the JSON document, or a line of volume per profile.
#ifndef ZIZAVAZ_TOOLS_GAMUT_GAMUT_OUTPUT_H
#define ZIZAVAZ_TOOLS_GAMUT_GAMUT_OUTPUT_H

#include <vector>

#include "gamut/gamut_measure.h"
#include "gamut/gamut_options.h"
#include "gamut/gamut_svg.h"
#include "support/temp_files.h"

// The measurements of a run.
struct GamutResults {
    std::vector<Gamut> gamuts;
    std::vector<double> lightnesses;
    std::vector<double> hueAngles;        // of every profile's hue outlines
    std::vector<GamutDrawing::Dot> dots;  // the --image colors, drawn
    std::vector<LabPoint> imageLab;       // the same colors in CIELAB
    std::vector<double> outside;          // per gamut, percent of imageLab outside it
};

// Writes the picture into `outFile` (the temporary name of -o OUT.svg) and
// commits it; fails naming `o.out`.
void WriteGamutSvg(const GamutOptions& o, const GamutResults& results, TempFile* outFile);

// Prints the JSON document on standard output.
void PrintGamutJson(const GamutOptions& o, const GamutResults& results);

// Prints a line per profile: its volume, ink limits and the image's colors
// outside it.
void PrintGamutVolumes(const GamutResults& results);

#endif
