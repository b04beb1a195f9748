// The loader's notifications for libzizavaz.so: DllMain hears of process
// attach when the library is loaded and of process detach when it is
// unloaded (dlclose or process exit), as it does from the Windows loader.
// Linked into libzizavaz.so only.
#include "win32.h"

namespace {

__attribute__((constructor)) void ZzProcessAttach() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }

__attribute__((destructor)) void ZzProcessDetach() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

}  // namespace
