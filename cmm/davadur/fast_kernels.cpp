// No kernels of our own yet: lcms2's own interpolation throughout.
#include "fast_kernels.h"

void* DavadurKernelPlugins() { return nullptr; }
