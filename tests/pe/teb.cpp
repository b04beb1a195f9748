#include "teb.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__)
#include <asm/prctl.h>
#else
#include <asm/ldt.h>
#endif

namespace zzpe {

void InitTeb(Teb* teb, uintptr_t tlsPointers) {
    pthread_attr_t attr;
    void* stack = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) abort();
    pthread_attr_getstack(&attr, &stack, &size);
    pthread_attr_destroy(&attr);
    teb->ExceptionList = kTeb64 ? 0 : 0xFFFFFFFF;
    teb->StackLimit = reinterpret_cast<uintptr_t>(stack);
    teb->StackBase = reinterpret_cast<uintptr_t>(stack) + size;  // never 0
    teb->Self = reinterpret_cast<uintptr_t>(teb);
    teb->UniqueProcess = static_cast<uintptr_t>(getpid());
    teb->UniqueThread = static_cast<uintptr_t>(syscall(SYS_gettid));
    teb->ThreadLocalStoragePointer = tlsPointers;
    // A zeroed process environment block, shared: nothing the DLLs run reads
    // more than its presence.
    static uint8_t peb[0x1000];
    teb->ProcessEnvironmentBlock = reinterpret_cast<uintptr_t>(peb);
}

#if defined(__x86_64__)

// glibc keeps its own thread pointer in %fs on x86-64; %gs is free, and its
// base is per thread.
void InstallTeb(Teb* teb) {
    if (syscall(SYS_arch_prctl, ARCH_SET_GS, reinterpret_cast<unsigned long>(teb)) != 0) {
        perror("pe loader: arch_prctl(ARCH_SET_GS)");
        abort();
    }
}

Teb* CurrentTeb() {
    uintptr_t self;
    asm volatile("movq %%gs:0x30, %0" : "=r"(self));
    return reinterpret_cast<Teb*>(self);
}

#else

namespace {
std::atomic<int> gdtEntry{-1};
}

void InstallTeb(Teb* teb) {
    user_desc desc{};
    desc.entry_number = static_cast<unsigned>(gdtEntry.load());
    desc.base_addr = reinterpret_cast<uint32_t>(teb);
    desc.limit = sizeof(Teb) - 1;
    desc.seg_32bit = 1;
    desc.contents = 0;
    desc.read_exec_only = 0;
    desc.limit_in_pages = 0;
    desc.seg_not_present = 0;
    desc.useable = 1;
    if (syscall(SYS_set_thread_area, &desc) != 0) {
        perror("pe loader: set_thread_area");
        abort();
    }
    // One GDT slot serves every thread: the kernel keeps the thread-area
    // entries per thread, so each thread's %fs selects its own TEB.
    gdtEntry.store(static_cast<int>(desc.entry_number));
    const uint16_t selector = static_cast<uint16_t>(desc.entry_number << 3 | 3);
    asm volatile("movw %0, %%fs" ::"r"(selector));
}

Teb* CurrentTeb() {
    uint32_t self;
    asm volatile("movl %%fs:0x18, %0" : "=r"(self));
    return reinterpret_cast<Teb*>(self);
}

#endif

}  // namespace zzpe
