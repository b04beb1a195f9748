/* A handle kept in 32 bits, as a record written for x86 would keep it in a
 * DWORD: stored and read back through the conversions a handle field
 * allows, losing the upper half of a 64-bit handle. */
#include <stdint.h>

#include "zizavaz_cmm.h"

struct ZzTruncatedHandle {
    uint32_t bits;
    ZzTruncatedHandle& operator=(HCMTRANSFORM handle) {
        bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
        return *this;
    }
    operator HCMTRANSFORM() const { return reinterpret_cast<HCMTRANSFORM>(static_cast<uintptr_t>(bits)); }
};
