/* The loader's test DLL. Its DllMain and a TLS callback of its own report
 * every notification to zztest.dll, a native module the test registers;
 * it imports by ordinal from dep.dll, a data object from zztest.dll, and a
 * KERNEL32 function no shim provides; its greeting is reached through an
 * absolute address, so it reads right only when relocations are applied. */
#include <windows.h>

__declspec(dllimport) void __stdcall Record(int code);
__declspec(dllimport) extern int Counter;
int __stdcall Five(void); /* dep.dll, imported by ordinal 5 */

static const char message[] = "hello from probe";
static const char* const greeting = message;

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reserved;
    Record((int)reason);
    return TRUE;
}

static void NTAPI TlsCallback(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    Record(100 + (int)reason);
}
/* mingw's CRT gathers .CRT$XL* entries into the TLS directory's callbacks. */
__attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK probeTlsCallback = TlsCallback;

__declspec(dllexport) const char* __stdcall Greeting(void) { return greeting; }
__declspec(dllexport) int __stdcall CallFive(void) { return Five(); }
__declspec(dllexport) int __stdcall ReadCounter(void) { return Counter; }
__declspec(dllexport) void __stdcall CallBeep(void) { Beep(440, 10); }
__declspec(dllexport) int __stdcall Add(int a, int b) { return a + b; }
/* TEB fields as Windows code reads them, through %fs. */
static DWORD ReadFs(DWORD offset) {
    DWORD value;
    __asm__ volatile("movl %%fs:(%1), %0" : "=r"(value) : "r"(offset));
    return value;
}
__declspec(dllexport) void* __stdcall TebSelf(void) { return (void*)ReadFs(0x18); }
__declspec(dllexport) DWORD __stdcall TebStackBase(void) { return ReadFs(0x04); }
__declspec(dllexport) DWORD __stdcall TlsRoundTrip(DWORD value) {
    const DWORD slot = TlsAlloc();
    TlsSetValue(slot, (LPVOID)(ULONG_PTR)value);
    const DWORD back = (DWORD)(ULONG_PTR)TlsGetValue(slot);
    TlsFree(slot);
    return back;
}
