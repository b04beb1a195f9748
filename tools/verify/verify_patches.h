// The patches of a measurement file (CGATS: argyll's .ti3, IT8 reference
// data such as FOGRA39L.ti3): each one's id, device values and CIELAB, and
// the pairs of patches a verification compares.
#ifndef ZIZAVAZ_TOOLS_VERIFY_VERIFY_PATCHES_H
#define ZIZAVAZ_TOOLS_VERIFY_VERIFY_PATCHES_H

#include <string>
#include <vector>

#include "formats/image_record.h"
#include "support/cgats.h"
#include "verify/delta_e.h"

struct Patch {
    std::string id;              // SAMPLE_ID, else the set's number from 1
    std::vector<double> device;  // in the tool's scales (RGB 0-255, CMYK 0-100 %)
    Lab lab;
};

struct PatchFile {
    std::string shown;            // the file's name, for messages
    Space device = Space::Other;  // the space of `device` (Other: none)
    bool ids = false;             // whether the file has SAMPLE_ID
    std::vector<Patch> patches;
};

// Reads `path`'s first table: the Lab from LAB_L/A/B, else from XYZ_X/Y/Z
// (0..100, against D50); the device values from CMYK_C/M/Y/K or RGB_R/G/B
// (percent in the file) when present. Fails through ToolError naming the
// file and the set.
PatchFile ReadPatches(const std::string& path);

// A measured patch and the one it is compared with.
struct PatchPair {
    const Patch* reference;
    Lab sample;
};

// The patches of `a` paired with those of `b`: by SAMPLE_ID when both files
// have it and every id of `a` is in `b`, else by equal device values.
// *how is "id" or "device values"; fails through ToolError when neither
// pairs every patch of `a`.
std::vector<PatchPair> MatchPatches(const PatchFile& a, const PatchFile& b, std::string* how);

#endif
