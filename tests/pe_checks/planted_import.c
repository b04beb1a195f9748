/* Linked into the planted davadur.dll as an object of its own, so that the
 * linker keeps it and its import of GetUserNameA from ADVAPI32.dll, which
 * davadur.dll must never import from. Nothing calls it. */
#include <windows.h>

BOOL PlantedAdvapiCall(char* buffer, DWORD* size) { return GetUserNameA(buffer, size); }
