// The one lcms2 context every davadur transform is built in.
#ifndef DAVADUR_SHARED_CONTEXT_H
#define DAVADUR_SHARED_CONTEXT_H

#include <lcms2.h>

// Made on first use, with davadur's kernels, a silent error handler and
// the gamut alarm; NULL when lcms2 cannot make it. The first call also
// keeps the module loaded for the rest of the process: its shared
// transforms and worker threads outlive any one transform.
cmsContext SharedContext();

// Keeps the module loaded for the rest of the process. Called before any
// state that lives as long as the process is made (the context, the shared
// table): the library unloads a module when its last transform is deleted,
// and that state would go with it, still allocated.
void KeepModuleLoaded();

#endif
