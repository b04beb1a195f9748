// Process attach and detach.
#include <cstdint>

#include "frame.h"
#include "frame/library_heap.h"

char* SelectedCmmId = nullptr;

namespace {

constexpr size_t kSelectedCmmIdSize = 5;

BOOL ProcessAttach() {
    if (!ZzLibraryHeapCreate()) return FALSE;
    // Eight bytes so the identifier's word is aligned; five are used.
    SelectedCmmId = static_cast<char*>(ZzAllocZeroed(8));
    if (SelectedCmmId == nullptr) {
        ZzLibraryHeapDestroy();
        return FALSE;
    }
    return TRUE;
}

void ProcessDetach() {
    ZzFree(SelectedCmmId);
    SelectedCmmId = nullptr;
    // Records the host left open go with the heap.
    ZzLibraryHeapDestroy();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE /*hinstDLL*/, DWORD fdwReason, LPVOID /*lpvReserved*/) {
    switch (fdwReason) {
    case DLL_PROCESS_ATTACH:
        return ProcessAttach();
    case DLL_PROCESS_DETACH:
        ProcessDetach();
        return TRUE;
    default:
        return TRUE;
    }
}

void SelectedCmmIdLoad(char out[kSelectedCmmIdSize]) {
    const uint32_t word = __atomic_load_n(reinterpret_cast<uint32_t*>(SelectedCmmId), __ATOMIC_RELAXED);
    __builtin_memcpy(out, &word, 4);
    out[4] = '\0';
}

void SelectedCmmIdStore(const char id[kSelectedCmmIdSize]) {
    // Bytes after the first NUL are stored as zero, so the word is always
    // the identifier as a string.
    char bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && id[i] != '\0'; ++i) bytes[i] = id[i];
    uint32_t word;
    __builtin_memcpy(&word, bytes, 4);
    __atomic_store_n(reinterpret_cast<uint32_t*>(SelectedCmmId), word, __ATOMIC_RELAXED);
}
