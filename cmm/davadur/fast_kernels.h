// davadur's own interpolation kernels, as an lcms2 plugin chain.
#ifndef DAVADUR_FAST_KERNELS_H
#define DAVADUR_FAST_KERNELS_H

// The plugin chain davadur's lcms2 context is created with (lcms2's
// cmsPluginBase records linked through Next); NULL for none.
void* DavadurKernelPlugins();

#endif
