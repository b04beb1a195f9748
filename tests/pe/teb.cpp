#include "teb.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace zzpe {

void InitTeb(Teb* teb, uint32_t tlsPointers) {
    pthread_attr_t attr;
    void* stack = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) abort();
    pthread_attr_getstack(&attr, &stack, &size);
    pthread_attr_destroy(&attr);
    teb->ExceptionList = 0xFFFFFFFF;
    teb->StackLimit = reinterpret_cast<uint32_t>(stack);
    teb->StackBase = reinterpret_cast<uint32_t>(stack) + static_cast<uint32_t>(size);  // never 0
    teb->Self = reinterpret_cast<uint32_t>(teb);
    teb->UniqueProcess = static_cast<uint32_t>(getpid());
    teb->UniqueThread = static_cast<uint32_t>(syscall(SYS_gettid));
    teb->ThreadLocalStoragePointer = tlsPointers;
    // A zeroed process environment block, shared: nothing the DLLs run reads
    // more than its presence.
    static uint8_t peb[0x1000];
    teb->ProcessEnvironmentBlock = reinterpret_cast<uint32_t>(peb);
}

Teb* CurrentTeb() {
    uint32_t self;
    asm volatile("movl %%fs:0x18, %0" : "=r"(self));
    return reinterpret_cast<Teb*>(self);
}

}  // namespace zzpe
