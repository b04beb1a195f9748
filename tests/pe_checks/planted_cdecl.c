/* CloseColorProfile as a __cdecl function: it returns without popping its
 * argument, which a caller of the __stdcall export does not expect. */
#include <windows.h>

BOOL WINAPI CloseColorProfile(HANDLE hProfile);

__declspec(noinline) BOOL __cdecl PlantedCloseColorProfile(HANDLE hProfile) { return CloseColorProfile(hProfile); }
