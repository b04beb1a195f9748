// lab2cmyk --stats: the counting pass-through module (cmm/counting/)
// selected for this process, and its tally of the module calls read back.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_LAB2CMYK_STATS_H
#define ZIZAVAZ_TOOLS_COMMANDS_LAB2CMYK_STATS_H

#include "counting/counting_cmm.h"
#include "support/temp_files.h"

// Selects the counting module for this process; returns the scratch
// registry that names it, to be removed when the run ends.
TempFile SelectCountingModule();

// The counting module's tally, read from the instance the library loaded
// (the tool finds it among the process's objects rather than through the
// library's platform layer, whose names are not the tool's to call).
CountingCmmTally ReadTally();

#endif
