/* A DLL without runtime or entry point, for damaged copies: loading one
 * never runs its code. An import, a relocated pointer and two exports give
 * the tables something to hold. */
#include <windows.h>

static const char text[] = "bare";
const char* const bareText = text;

__declspec(dllexport) const char* __stdcall BareText(void) { return bareText; }
__declspec(dllexport) DWORD __stdcall BareThread(void) { return GetCurrentThreadId(); }
