// The live word of the records behind profile and transform handles.
//
// A record carries its kind's live word from the moment it is complete
// until just before it is released, when the word is cleared. Every export
// that takes a handle reads the word first and refuses a handle whose
// record does not carry it (a handle closed or deleted already, or no
// handle at all) with ERROR_INVALID_HANDLE, touching nothing else.
//
// A stale handle's record is memory the library has given back to its
// heap, so the word is read without the address sanitizer's check: that
// one read is the point of the word. It cannot guard an address that is
// not mapped at all, and once the heap hands the block out again as the
// same kind of record, the stale handle reaches that record.
//
// Both kinds of record keep their word at the same offset, kLiveWordOffset:
// past the 260-byte path a profile record begins with (a module reads a
// profile handle as the address of that path, so it must come first) and
// its three access words. A handle of one kind given for the other is thus
// read at that record's own word, which only ever holds its own kind's word
// or zero: whatever a profile's path holds, no profile passes for a
// transform, and no transform for a profile, and neither check reads past
// the record it is given.
#ifndef ZIZAVAZ_FRAME_LIVE_WORD_H
#define ZIZAVAZ_FRAME_LIVE_WORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "win32.h"

constexpr uint32_t kProfileLiveWord = 0x5A5A5046;    // "FPZZ"
constexpr uint32_t kTransformLiveWord = 0x5A5A5854;  // "TXZZ"

// Where each record keeps its word: MAX_PATH bytes of path and three DWORDs.
constexpr size_t kLiveWordOffset = MAX_PATH + 3 * sizeof(DWORD);

__attribute__((no_sanitize("address"))) inline bool LiveWordIs(const uint32_t* word, uint32_t live) {
    // Read through volatile: the compiler must not assume a released
    // record's word from what this code stored in it.
    return *static_cast<const volatile uint32_t*>(word) == live;
}

inline void LiveWordSet(uint32_t* word, uint32_t live) { *static_cast<volatile uint32_t*>(word) = live; }
inline void LiveWordClear(uint32_t* word) { *static_cast<volatile uint32_t*>(word) = 0; }

#endif
