/* An entry point for the planted KELMSPOOL.dll: a DLL that only forwards
 * must run no code, so the PE check refuses one that has any. */
#include <windows.h>

BOOL WINAPI PlantedEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
