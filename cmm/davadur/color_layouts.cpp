// The COLORTYPE layouts of a transform.
#include "color_layouts.h"

// Tabulates once, per type, how a transform reads and writes colors, so the two lookups below are
// mere table copies and need this filled first.
void ComputeColorLayouts(cmsColorSpaceSignature sourceSpace, cmsColorSpaceSignature destSpace, ColorLayouts* c) {
    for (DWORD type = 0; type < kColorTypes; ++type) {
        c->inputFits[type] = ColorLayout(type, sourceSpace, &c->input[type]);
        if (!c->inputFits[type]) {
            const cmsColorSpaceSignature independent = DeviceIndependentSpace(type);
            // A space of 0 means no fallback, so ColorLayout is not asked.
            c->inputFits[type] = independent != 0 && ColorLayout(type, independent, &c->input[type]);
        }
        c->outputFits[type] = ColorLayout(type, destSpace, &c->output[type]);
    }
}

bool InputLayoutForColor(const ColorLayouts& c, DWORD type, PixelLayout* input) {
    // The range test comes first: type is unchecked caller input, and 12 would already index past
    // the arrays.
    if (type >= kColorTypes || !c.inputFits[type]) return false;
    *input = c.input[type];
    return true;
}

bool OutputLayoutForColor(const ColorLayouts& c, DWORD type, PixelLayout* output) {
    if (type >= kColorTypes || !c.outputFits[type]) return false;
    *output = c.output[type];
    return true;
}
