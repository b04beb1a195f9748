// The thread environment block that 32-bit Windows code reaches through
// %fs: NtCurrentTeb() reads Self at %fs:0x18, mingw's CRT start-up uses
// StackBase as the owner of its start-up lock, and TlsGetValue reads the
// slots at 0xE10. Only the fields something reads are filled in.
#ifndef ZZ_PE_TEB_H
#define ZZ_PE_TEB_H

#include <cstddef>
#include <cstdint>

namespace zzpe {

constexpr unsigned kTlsSlots = 64;

struct Teb {
    // NT_TIB
    uint32_t ExceptionList;  // 0x00: 0xFFFFFFFF ends the SEH chain
    uint32_t StackBase;      // 0x04: top of the stack
    uint32_t StackLimit;     // 0x08
    uint32_t SubSystemTib;
    uint32_t FiberData;
    uint32_t ArbitraryUserPointer;
    uint32_t Self;  // 0x18
    // TEB
    uint32_t EnvironmentPointer;
    uint32_t UniqueProcess;  // 0x20
    uint32_t UniqueThread;   // 0x24
    uint32_t ActiveRpcHandle;
    uint32_t ThreadLocalStoragePointer;  // 0x2C
    uint32_t ProcessEnvironmentBlock;    // 0x30
    uint32_t LastErrorValue;             // 0x34
    uint8_t unused[0xE10 - 0x38];
    uint32_t TlsSlots[kTlsSlots];  // 0xE10
    uint8_t tail[0x1000 - 0xE10 - 4 * kTlsSlots];
};
static_assert(offsetof(Teb, Self) == 0x18);
static_assert(offsetof(Teb, ThreadLocalStoragePointer) == 0x2C);
static_assert(offsetof(Teb, TlsSlots) == 0xE10);
static_assert(sizeof(Teb) == 0x1000);

// Fills a zeroed TEB for the calling thread.
void InitTeb(Teb* teb, uint32_t tlsPointers);

// The calling thread's TEB (read through %fs:0x18), for the TLS shims.
Teb* CurrentTeb();

}  // namespace zzpe

#endif
