// Whether two of the caller's buffers share memory: a translation must not
// write output over input it has not read yet.
#ifndef DAVADUR_BUFFER_OVERLAP_H
#define DAVADUR_BUFFER_OVERLAP_H

#include <cstdint>

// Whether [a, a + aBytes) and [b, b + bBytes) share a byte. Sizes are 64-bit
// and the addresses are widened first, so that a range reaching the top of
// a 32-bit address space does not wrap.
inline bool BuffersOverlap(const void* a, uint64_t aBytes, const void* b, uint64_t bBytes) {
    const auto x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a));
    const auto y = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b));
    return x < y + bBytes && y < x + aBytes;
}

#endif
