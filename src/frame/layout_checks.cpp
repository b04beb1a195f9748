// The record layouts of the interface, checked where the library is built
// (the checks themselves: layout_checks.h). The library's own records
// (profile, transform, cache) are opaque to hosts and modules; the one layout
// fact a module relies on, a profile handle being the address of its path,
// is checked next to ProfileRecord. This file holds no code.
#include "win32.h"
#include "zizavaz.h"
#include "zizavaz_cmm.h"

#include "frame/layout_checks.h"
