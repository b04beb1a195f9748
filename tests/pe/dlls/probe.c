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
/* TEB fields as Windows code reads them: through %fs on x86 (Self at 0x18,
 * StackBase at 0x04), through %gs on x64 (0x30, 0x08). */
static ULONG_PTR ReadTeb(ULONG_PTR offset) {
    ULONG_PTR value;
#ifdef _WIN64
    __asm__ volatile("movq %%gs:(%1), %0" : "=r"(value) : "r"(offset));
#else
    __asm__ volatile("movl %%fs:(%1), %0" : "=r"(value) : "r"(offset));
#endif
    return value;
}
__declspec(dllexport) void* __stdcall TebSelf(void) { return (void*)ReadTeb(sizeof(void*) == 8 ? 0x30 : 0x18); }
__declspec(dllexport) ULONG_PTR __stdcall TebStackBase(void) { return ReadTeb(sizeof(void*)); }
__declspec(dllexport) DWORD __stdcall TlsRoundTrip(DWORD value) {
    const DWORD slot = TlsAlloc();
    TlsSetValue(slot, (LPVOID)(ULONG_PTR)value);
    const DWORD back = (DWORD)(ULONG_PTR)TlsGetValue(slot);
    TlsFree(slot);
    return back;
}
