/* Refers to each export of src/exports.txt through zizavaz.h, so that the
 * program's import table must name all of them. Never run: it is linked
 * without a C runtime, zz_entry its entry point. */
#include "zizavaz.h"

typedef void (*ZzExport)(void);

static const ZzExport kExports[] = {
#define ZZ_EXPORT(name, ordinal, arguments) (ZzExport) name,
#include "zizavaz_exports.inc"
#undef ZZ_EXPORT
};

int zz_entry(void);
int zz_entry(void) {
    int resolved = 0;
    for (unsigned i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) resolved += kExports[i] != 0;
    return resolved;
}
