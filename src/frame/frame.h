// The library frame: the entry notification and SelectedCmmId.
#ifndef ZIZAVAZ_FRAME_FRAME_H
#define ZIZAVAZ_FRAME_FRAME_H

#include "win32.h"

// Four 8-bit characters and a NUL; empty (first byte NUL) selects the
// default module. Created at process attach, released (and set to null) at
// process detach.
extern char* SelectedCmmId;

// The identifier is read and written as one aligned 32-bit word (plus its
// constant NUL byte) with relaxed atomic operations, so a SelectCMM on one
// thread never hands a torn identifier to a transform created on another.
void SelectedCmmIdLoad(char out[5]);
void SelectedCmmIdStore(const char id[5]);

#endif
