// zzcount: a color management module that counts the calls it receives and
// forwards each to the default module, davadur. `zizavaz lab2cmyk --stats`
// selects it to report the module calls the library made.
#ifndef ZIZAVAZ_CMM_COUNTING_COUNTING_CMM_H
#define ZIZAVAZ_CMM_COUNTING_COUNTING_CMM_H

#include <cstdint>

// The identifier it is registered under and the module name the registry
// gives the loader (looked for in the system directory).
constexpr char kCountingCmmId[] = "zzct";
constexpr char kCountingCmmModule[] = "zzcount";
constexpr char kCountingCmmTallyName[] = "CountingCmmReadTally";

struct CountingCmmTally {
    uint64_t transforms;            // CMCreateTransformA
    uint64_t translateColorsCalls;  // CMTranslateColors
    uint64_t lab2cmykCalls;         // CMLab2CMYK
    uint64_t translateRgbsCalls;    // CMTranslateRGBs
    uint64_t checkColorsCalls;      // CMCheckColors
};

typedef CountingCmmTally (*PFN_CountingCmmTally)(void);

#endif
