// Finding a color management module's file name by its identifier.
#ifndef ZIZAVAZ_TRANSFORM_CMM_SELECTION_H
#define ZIZAVAZ_TRANSFORM_CMM_SELECTION_H

#include "win32.h"

// The module loaded when no identifier is selected or the registry no longer
// knows the selected one. Handed to LoadLibraryA as it stands.
extern const char DefaultCmmModule[];

// Reads the file name registered for `cmmId` (a NUL-terminated identifier of
// up to four characters) under the ICMatchers key into `buffer`. TRUE only
// when the value is a string type and its data, NUL included, fits within
// `bufferSize` bytes; FALSE for every other outcome, with no last error of
// its own.
BOOL FindCmmModule(const char* cmmId, char* buffer, DWORD bufferSize);

#endif
