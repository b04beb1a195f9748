// The fake color management module's record of the calls it receives, and
// its arithmetic, shared by the fake (fake_cmm.cpp) and the tests.
//
// A test reaches a loaded module's record through the module's extra export
// FakeCmmGetRecord, looked up on a handle of the same library (loading the
// same path again gives the same loaded instance).
//
// Plain C++ on the interface's own types, so that the same source builds the
// module on Linux and as a Windows DLL (x86 or x64). Counts are LONG, 32 bits
// on every target, since the record is shared between a Linux test (LP64)
// and a Windows DLL (LLP64).
#ifndef ZZ_FAKE_CMM_H
#define ZZ_FAKE_CMM_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zizavaz_cmm.h"

struct FakeCmmRecord {
    // Calls received, per entry point.
    LONG createCalls = 0;
    LONG deleteCalls = 0;
    LONG translateColorsCalls = 0;
    LONG translateRgbsCalls = 0;
    LONG lab2CmykCalls = 0;
    LONG checkColorsCalls = 0;

    // Arguments of the last call of each entry, each widened to 64 bits.
    uint64_t createArgs[3] = {};
    uint64_t createFlagsArgs[4] = {};
    uint64_t deleteArgs[1] = {};
    uint64_t translateColorsArgs[6] = {};
    uint64_t translateRgbsArgs[11] = {};
    uint64_t lab2CmykArgs[6] = {};
    uint64_t checkColorsArgs[5] = {};

    // Knobs the test sets. `result` is what every entry but CMCreateTransformA
    // returns on success (1 at load and after FakeCmmReset). With `createFails` set,
    // CMCreateTransformA sets the last error kFakeCmmCreateError and returns
    // 0. A nonzero `failLab2CmykAt` makes the CMLab2CMYK call whose count
    // (lab2CmykCalls after it) equals it return 0 without writing output.
    BOOL result = TRUE;
    int createFails = 0;
    LONG failLab2CmykAt = 0;

    // Free for the test: a value that lives exactly as long as this loaded
    // instance of the module (0 in a fresh one).
    LONG mark = 0;

    // Calls of CMCreateTransformFlagsA (the FAKE_CMM_CREATE_FLAGS variant).
    // Last: the record is laid out alike by the Linux i386 compiler, which
    // aligns uint64_t to 4, and mingw's, which aligns it to 8, only while
    // the 64-bit arrays start at a multiple of 8.
    LONG createFlagsCalls = 0;
    // Calls of CMCreateMultiProfileTransform (the FAKE_CMM_CREATE_MULTI
    // variant) and the arguments of the last, starting at offset 336.
    LONG createMultiCalls = 0;
    uint64_t createMultiArgs[5] = {};
};
static_assert(offsetof(FakeCmmRecord, createMultiArgs) == 336, "the record has one layout on every target");

// The last error a failing CMCreateTransformA leaves.
constexpr DWORD kFakeCmmCreateError = 0x2222;

// The module transform CMCreateTransformA (or CMCreateTransformFlagsA)
// returns for its nth call (1-based): never 0, distinct per call, carrying
// the module's tag, and, where handles are 64 bits, with a bit above the low
// 32 set, so that a handle kept in 32 bits anywhere on its way is seen.
constexpr uintptr_t FakeCmmTransformValue(uint16_t tag, LONG n) {
    constexpr uintptr_t high = sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(uint64_t{1} << 40) : 0;
    return high | (uintptr_t{tag} << 16) | static_cast<uintptr_t>(n & 0xFFFF) | 0x10000000u;
}

// The fake's color arithmetic, a function of the Lab words and the module's
// tag, so a test can tell which module translated a color and check every
// output word. Safe for the output being the input.
inline void FakeCmmLab2Cmyk(const COLOR* input, COLOR* output, uint16_t tag) {
    const uint16_t l = input->Lab.L, a = input->Lab.a, b = input->Lab.b;
    output->cmyk.cyan = static_cast<uint16_t>(l ^ 0xA5A5);
    output->cmyk.magenta = static_cast<uint16_t>(a + 0x0101);
    output->cmyk.yellow = static_cast<uint16_t>(b * 3u);
    output->cmyk.black = static_cast<uint16_t>(tag ^ l ^ a ^ b);
}

// How the fake widens each argument it records; tests widen the values they
// pass the same way and compare bit for bit.
template <typename T>
constexpr uint64_t FakeCmmArg(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value));
    } else {
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
}

// The fake's extra exports, in every variant: "FakeCmmGetRecord",
// "FakeCmmReset" (the record back to its state at load) and "FakeCmmLoads"
// (how often this instance's static initialisation ran: 1 after every real
// load).
using FakeCmmGetRecordFn = FakeCmmRecord*(WINAPI*)();
using FakeCmmResetFn = void(WINAPI*)();
using FakeCmmLoadsFn = LONG(WINAPI*)();

#endif
