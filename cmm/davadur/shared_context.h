// The one lcms2 context every davadur transform is built in.
#ifndef DAVADUR_SHARED_CONTEXT_H
#define DAVADUR_SHARED_CONTEXT_H

#include <lcms2.h>

// Made on first use, with davadur's kernels, a silent error handler and
// the gamut alarm; NULL when lcms2 cannot make it. The first call also
// keeps the module loaded for the rest of the process: its shared
// transforms and worker threads outlive any one transform.
cmsContext SharedContext();

#endif
