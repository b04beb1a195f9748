/* A DLL whose DllMain refuses DLL_PROCESS_ATTACH. */
#include <windows.h>

__declspec(dllimport) void __stdcall Record(int code);

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reserved;
    Record(200 + (int)reason);
    return reason != DLL_PROCESS_ATTACH;
}
