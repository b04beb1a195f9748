// Finding a color management module's file name by its identifier.
#ifndef ZIZAVAZ_TRANSFORM_CMM_SELECTION_H
#define ZIZAVAZ_TRANSFORM_CMM_SELECTION_H

#include "win32.h"

// The module loaded when no identifier is selected or the registry no longer
// knows the selected one: a bare name, see CmmModulePath.
extern const char DefaultCmmModule[];

// The file LoadLibraryA is given for the module name `name`: a name with a
// separator ('\\' or '/', as for a profile name) as it stands; a bare name
// (the default module's, or a registered value without a directory) by its
// full path in the system directory, "<system>\\<name>" ('/' on Linux), so that the
// loader's search never reaches the application's directory, the current
// directory or the path, where anybody may have planted a module of that
// name. FALSE when GetSystemDirectoryA fails or the path and its NUL would
// not fit in MAX_PATH bytes; sets no last error of its own on success.
BOOL CmmModulePath(const char* name, char path[MAX_PATH]);

// Reads the file name registered for `cmmId` (a NUL-terminated identifier of
// up to four characters) under the ICMatchers key into `buffer`. TRUE only
// when the value is a string type and its data, NUL included, fits within
// `bufferSize` bytes; FALSE for every other outcome, with no last error of
// its own.
BOOL FindCmmModule(const char* cmmId, char* buffer, DWORD bufferSize);

#endif
