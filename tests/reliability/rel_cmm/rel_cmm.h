// The counters of the reliability tests' module (rel_cmm.cpp).
#ifndef ZZ_RELIABILITY_REL_CMM_H
#define ZZ_RELIABILITY_REL_CMM_H

#include "zizavaz_cmm.h"

struct RelCmmCounters {
    long created = 0;        // CMCreateTransformA calls
    long live = 0;           // module transforms created and not deleted
    long lab2CmykCalls = 0;  // CMLab2CMYK calls
};

typedef RelCmmCounters* (*PFN_RelCmmState)();

#endif
