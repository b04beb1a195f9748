// The thread environment block that Windows code reaches through %fs on
// x86 and %gs on x64: NtCurrentTeb() reads Self (%fs:0x18, %gs:0x30),
// mingw's CRT start-up uses StackBase as the owner of its start-up lock,
// and TlsGetValue reads the slots (0xE10, 0x1480). The fields up to
// LastErrorValue are pointer-sized words in the same order on both, so one
// record serves both, its offsets checked below. Only the fields something
// reads are filled in.
#ifndef ZZ_PE_TEB_H
#define ZZ_PE_TEB_H

#include <cstddef>
#include <cstdint>

namespace zzpe {

constexpr unsigned kTlsSlots = 64;
constexpr bool kTeb64 = sizeof(void*) == 8;
constexpr size_t kTlsSlotsAt = kTeb64 ? 0x1480 : 0xE10;
constexpr size_t kTebSize = kTeb64 ? 0x2000 : 0x1000;

struct Teb {
    // NT_TIB
    uintptr_t ExceptionList;  // x86 0x00: 0xFFFFFFFF ends the SEH chain (x64 has none)
    uintptr_t StackBase;      // 0x04 / 0x08: top of the stack
    uintptr_t StackLimit;     // 0x08 / 0x10
    uintptr_t SubSystemTib;
    uintptr_t FiberData;
    uintptr_t ArbitraryUserPointer;
    uintptr_t Self;  // 0x18 / 0x30
    // TEB
    uintptr_t EnvironmentPointer;
    uintptr_t UniqueProcess;  // 0x20 / 0x40
    uintptr_t UniqueThread;   // 0x24 / 0x48
    uintptr_t ActiveRpcHandle;
    uintptr_t ThreadLocalStoragePointer;  // 0x2C / 0x58
    uintptr_t ProcessEnvironmentBlock;    // 0x30 / 0x60
    uint32_t LastErrorValue;              // 0x34 / 0x68
    uint8_t unused[kTlsSlotsAt - 13 * sizeof(uintptr_t) - 4];
    uintptr_t TlsSlots[kTlsSlots];  // 0xE10 / 0x1480
    uint8_t tail[kTebSize - kTlsSlotsAt - sizeof(uintptr_t) * kTlsSlots];
};
static_assert(offsetof(Teb, StackBase) == (kTeb64 ? 0x08 : 0x04));
static_assert(offsetof(Teb, StackLimit) == (kTeb64 ? 0x10 : 0x08));
static_assert(offsetof(Teb, Self) == (kTeb64 ? 0x30 : 0x18));
static_assert(offsetof(Teb, ThreadLocalStoragePointer) == (kTeb64 ? 0x58 : 0x2C));
static_assert(offsetof(Teb, LastErrorValue) == (kTeb64 ? 0x68 : 0x34));
static_assert(offsetof(Teb, TlsSlots) == kTlsSlotsAt);
static_assert(sizeof(Teb) == kTebSize);

// Fills a zeroed TEB for the calling thread.
void InitTeb(Teb* teb, uintptr_t tlsPointers);

// Makes `teb` the calling thread's: %fs selects it on x86 (one GDT entry
// of the thread area), the %gs base points at it on x64.
void InstallTeb(Teb* teb);

// The calling thread's TEB (read through Self), for the TLS shims.
Teb* CurrentTeb();

}  // namespace zzpe

#endif
