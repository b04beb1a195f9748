// The shims that translate between msvcrt and glibc, each through the entry
// the DLLs bind to. The rest of the shims pass straight through to glibc or
// the Linux platform layer and are covered by the suites.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "msvcrt_format.h"
#include "pe_loader.h"
#include "zizavaz_types.h"

namespace {

// msvcrt's functions: __cdecl on x86 (as a plain function pointer here),
// ms_abi on x64.
#if defined(__x86_64__)
#define ZZ_CRT ZZ_PE_WINAPI
#else
#define ZZ_CRT
#endif

// Looks `name` up in the msvcrt.dll module and casts the address to the caller's type. Nothing
// checks the cast, so F must spell out the exact parameters, the return type and the ZZ_CRT
// convention. EXPECT_NE is not fatal: an unknown name is reported by name, and a null pointer
// still comes back.
template <typename F>
F Crt(const char* name) {
    void* address = zzpe::Export(zzpe::Find("msvcrt.dll"), name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
}

// Argument slots as a Windows caller lays them out: 4-byte words on x86,
// 8-byte slots on x64.
struct Args {
    std::vector<uint8_t> bytes;
    // `value` is taken by copy, so string literals and arrays such as `wide` decay to pointers and
    // the slot holds their address, as in a C variadic call. The text itself must outlive the
    // formatting.
    template <typename T>
    Args& operator<<(T value) {
        constexpr size_t slot = sizeof(void*);
        const size_t at = bytes.size();
        // Rounds up to whole slots: an int32_t takes (4 + 7) / 8 * 8 = 8 bytes on x64 and 4 on
        // x86, where a double takes two words. resize() fills the padding with zeros.
        bytes.resize(at + (sizeof value + slot - 1) / slot * slot);
        memcpy(&bytes[at], &value, sizeof value);
        return *this;
    }
};

TEST(MsvcrtShims, PrintfConversionsAreMsvcrts) {
    static const uint16_t wide[] = {'w',    'i', 'd', 0xE9,
                                    0x263A, 'x', 0};  // "widé", then one the "C" locale has no byte for
    struct Case {
        const char* format;
        Args args;
        const char* expected;
    };
    // Arguments must match in order and size what each directive takes. `%Id` reads 8 bytes on
    // x64, and the zero padding after int32_t 3 makes that 3. The h and hh lengths keep the low
    // bits: 0x12345 becomes 0x2345 = 9029, and 0x1FF becomes 255. A `*` takes its width from the
    // slot before the value, so 4 and 7 give "   7". Wide text ends at 0x263A, so the 'x' after it
    // does not appear.
    const Case cases[] = {
        {"%I64d|%I64x", Args() << int64_t{-5000000000} << uint64_t{0x123456789A}, "-5000000000|123456789a"},
        {"%lld %I32d %Id", Args() << int64_t{1} << int32_t{-2} << int32_t{3}, "1 -2 3"},
        {"%ls|%S|%.2ls|%6ls", Args() << wide << wide << wide << wide, "wid\xE9|wid\xE9|wi|  wid\xE9"},
        {"%hs %s",
         Args() << "narrow"
                << "text",
         "narrow text"},
        {"%lc%c", Args() << uint32_t{0xE9} << uint32_t{'x'}, "\xE9x"},
        {"%Lf %f", Args() << 2.5 << 0.25, "2.500000 0.250000"},  // long double is 8 bytes
        {"%e|%G|%g", Args() << 1.5 << 1e-10 << 123456789.0, "1.500000e+000|1E-010|1.23457e+008"},
        {"[%12.3e]", Args() << -1.5, "[ -1.500e+000]"},
        {"%p", Args() << uintptr_t{0xBEEF}, sizeof(void*) == 8 ? "000000000000BEEF" : "0000BEEF"},
        {"%5s|%-5s|%05d|%*d|%-*d|",
         Args() << "ab"
                << "cd" << 42 << 4 << 7 << 3 << 8,
         "   ab|cd   |00042|   7|8  |"},
        {"%hd %hhu %x %o %%", Args() << 0x12345 << 0x1FF << 255 << 8, "9029 255 ff 10 %"},
        {"%s", Args() << static_cast<const char*>(nullptr), "(null)"},
        {"%f %f", Args() << 1.0 / 0.0 << -1.0 / 0.0, "1.#INF -1.#INF"},
        {"%y and on", Args(), "%y and on"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zzpe::FormatCrt(c.format, c.args.bytes.data()), c.expected) << c.format;
    }
    // %n prints nothing; it stores the length of the output so far through the pointer in its
    // slot.
    int32_t count = 0;
    Args counted;
    counted << &count;
    zzpe::FormatCrt("four%n", counted.bytes.data());
    EXPECT_EQ(count, 4);
}

TEST(MsvcrtShims, SnprintfReportsOverflowAsMsvcrtDoes) {
    using Snprintf = int(ZZ_CRT*)(char*, size_t, const char*, ...);
    const auto snprintf_ = Crt<Snprintf>("_snprintf");
    char out[8];
    // The filler shows which bytes the call leaves alone.
    memset(out, '#', sizeof out);
    EXPECT_EQ(snprintf_(out, 4, "%d", 123456), -1) << "too long: -1";
    // The length is given because the truncated text has no terminator: four digits were copied
    // and the other four bytes are still filler.
    EXPECT_EQ(std::string(out, 8), "1234####") << "and no NUL";
    EXPECT_EQ(snprintf_(out, 8, "%d", 12), 2);
    EXPECT_STREQ(out, "12");
}

TEST(MsvcrtShims, ErrnoTakesMsvcrtNumbers) {
    using Fopen = void*(ZZ_CRT*)(const char*, const char*);
    using Errno = int*(ZZ_CRT*)();
    const auto fopen_ = Crt<Fopen>("fopen");
    // The pointer is to the calling thread's value. A successful call leaves that value as it was,
    // so each check has to follow directly on the call that failed.
    const auto errno_ = Crt<Errno>("_errno");
    EXPECT_EQ(fopen_("/nonexistent/zz/file", "rb"), nullptr);
    EXPECT_EQ(*errno_(), 2) << "ENOENT is 2 in both";
    // 5000 characters exceed Linux's limits for a file name (255) and for a path (4096).
    EXPECT_EQ(fopen_(std::string(5000, 'x').c_str(), "rb"), nullptr);
    EXPECT_EQ(*errno_(), 38) << "ENAMETOOLONG: 36 in glibc, 38 in msvcrt";
    using Strtod = double(ZZ_CRT*)(const char*, char**);
    Crt<Strtod>("strtod")("1e999", nullptr);
    EXPECT_EQ(*errno_(), 34) << "ERANGE";
    using Strerror = const char*(ZZ_CRT*)(int);
    const auto strerror_ = Crt<Strerror>("strerror");
    EXPECT_STREQ(strerror_(38), ::strerror(ENAMETOOLONG)) << "msvcrt's 38";
    EXPECT_STREQ(strerror_(36), ::strerror(EDEADLK));
    // 37 is above 34, where the two numberings stop agreeing, and has no entry in the table of
    // pairs.
    EXPECT_STREQ(strerror_(37), "Unknown error") << "no msvcrt error 37";
}

TEST(MsvcrtShims, SetlocaleTakesMsvcrtCategories) {
    using Setlocale = char*(ZZ_CRT*)(int, const char*);
    const auto setlocale_ = Crt<Setlocale>("setlocale");
    // A null locale only asks for the current setting and changes nothing.
    EXPECT_STREQ(setlocale_(0, nullptr), "C") << "LC_ALL is 0";
    EXPECT_STREQ(setlocale_(4, "C"), "C") << "LC_NUMERIC is 4";
    EXPECT_EQ(setlocale_(6, "C"), nullptr) << "6 is glibc's LC_ALL and no msvcrt category";
}

TEST(MsvcrtShims, DivReturnsItsRecordInRegisters) {
    using Div = uint64_t(ZZ_CRT*)(int, int);  // div_t in EDX:EAX (RAX on x64)
    for (const char* name : {"div", "ldiv"}) {
        // Division truncates toward zero: -7 / 2 is -3 with remainder -1. The quotient is in the
        // low half and the remainder in the high half.
        const uint64_t r = Crt<Div>(name)(-7, 2);
        EXPECT_EQ(static_cast<int32_t>(r), -3) << name << " quot";
        EXPECT_EQ(static_cast<int32_t>(r >> 32), -1) << name << " rem";
    }
}

// msvcrt's long is 32 bits on x86 and x64 alike: values beyond it are
// msvcrt's range errors, whatever glibc's long holds.
TEST(MsvcrtShims, LongIs32Bits) {
    using Strtol = int32_t(ZZ_CRT*)(const char*, char**, int);
    using Strtoul = uint32_t(ZZ_CRT*)(const char*, char**, int);
    const auto errno_ = Crt<int*(ZZ_CRT*)()>("_errno");
    struct Case {
        const char* text;
        bool isUnsigned;
        // 64 bits wide so that INT32_MIN and UINT32_MAX both fit in one field.
        int64_t value;
        int error;
    };
    // The values sit on each side of the 32-bit limits. "-1" as unsigned is no range error:
    // strtoul negates within the type, giving 4294967295 with errno untouched.
    const Case cases[] = {
        {"2147483647", false, INT32_MAX, 0},
        {"2147483648", false, INT32_MAX, ERANGE},
        {"-2147483649", false, INT32_MIN, ERANGE},
        {"-7", false, -7, 0},
        {"4294967295", true, UINT32_MAX, 0},
        {"4294967296", true, UINT32_MAX, ERANGE},
        {"-1", true, UINT32_MAX, 0},
    };
    for (const Case& c : cases) {
        *errno_() = 0;
        char* end = nullptr;
        const int64_t got = c.isUnsigned ? int64_t{Crt<Strtoul>("strtoul")(c.text, &end, 10)}
                                         : int64_t{Crt<Strtol>("strtol")(c.text, &end, 10)};
        EXPECT_EQ(got, c.value) << c.text;
        EXPECT_EQ(*errno_(), c.error) << c.text;
        // The whole number is consumed even when the result is clamped, because the range check
        // comes after parsing.
        EXPECT_EQ(*end, '\0') << c.text;
    }
}

TEST(MsvcrtShims, TimeIs32BitAndTime64Is64Bit) {
    using Time32 = int32_t(ZZ_CRT*)(int32_t*);
    using Time64 = int64_t(ZZ_CRT*)(int64_t*);
    int32_t t32 = 0;
    int64_t t64 = 0;
    const int32_t r32 = Crt<Time32>("time")(&t32);
    const int64_t r64 = Crt<Time64>("_time64")(&t64);
    // Read after both shims, so the differences below count up from zero; two seconds allow for a
    // slow run.
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    EXPECT_EQ(r32, t32);
    EXPECT_EQ(r64, t64);
    EXPECT_LE(now - r64, 2);
    EXPECT_LE(now - r32, 2);
}

TEST(MsvcrtShims, FpresetLeavesMsvcrtsControlWord) {
    uint16_t saved, after;
    // The control word belongs to the thread and outlives the call, so it is saved here and put
    // back before the expectation runs. Otherwise later x87 arithmetic would keep the reduced
    // precision.
    asm volatile("fnstcw %0" : "=m"(saved));
    Crt<void(ZZ_CRT*)()>("_fpreset")();
    asm volatile("fnstcw %0" : "=m"(after));
    asm volatile("fldcw %0" ::"m"(saved));
    EXPECT_EQ(after, 0x027F) << "53-bit precision, exceptions masked";
}

TEST(MsvcrtShims, StandardStreamsAreTheIobRecords) {
    // `_iob` is exported as data: the address is the array itself, not a function to call.
    void* iob = zzpe::Export(zzpe::Find("msvcrt.dll"), "_iob");
    using IobFunc = void*(ZZ_CRT*)();
    EXPECT_EQ(Crt<IobFunc>("__iob_func")(), iob);
    using Fwrite = size_t(ZZ_CRT*)(const void*, size_t, size_t, void*);
    testing::internal::CaptureStderr();
    constexpr size_t kRecord = sizeof(void*) == 8 ? 48 : 32;
    // The third record starts at byte 96 on x64 and 64 on x86. The shim recognises a standard
    // stream by its exact address, and passes any other pointer to glibc as a FILE*.
    Crt<Fwrite>("fwrite")("to stderr", 1, 9, static_cast<char*>(iob) + 2 * kRecord);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr") << "&_iob[2] is stderr (32- or 48-byte records)";
}

}  // namespace

namespace {

template <typename F>
F K32(const char* name) {
    void* address = zzpe::Export(zzpe::Find("KERNEL32.dll"), name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
}

// On x86 a __stdcall function pops its own arguments, so a pointer type without the convention
// would unbalance the stack.
#define ZZ_STDCALL ZZ_PE_WINAPI

TEST(Kernel32Shims, CodePagesConvertAsWindowsDoes) {
    using ToWide = int(ZZ_STDCALL*)(unsigned, uint32_t, const char*, int, char16_t*, int);
    using ToNarrow = int(ZZ_STDCALL*)(unsigned, uint32_t, const char16_t*, int, char*, int, const char*, int32_t*);
    const auto toWide = K32<ToWide>("MultiByteToWideChar");
    const auto toNarrow = K32<ToNarrow>("WideCharToMultiByte");
    constexpr unsigned kAcp = 0, kUtf8 = 65001;
    char16_t wide[16];
    EXPECT_EQ(toWide(kAcp, 0, "a\xE9", -1, nullptr, 0), 3) << "the size asked for counts the NUL";
    ASSERT_EQ(toWide(kAcp, 0, "a\xE9", -1, wide, 16), 3);
    EXPECT_EQ(std::u16string(wide), u"a\u00E9") << "ANSI bytes are the code units of the same value";
    // Six bytes make three units: two bytes for U+00E9 and four for the surrogate pair. With an
    // explicit length no NUL is added, hence the counted string below.
    ASSERT_EQ(toWide(kUtf8, 0, "\xC3\xA9\xF0\x9F\x98\x80", 6, wide, 16), 3);
    EXPECT_EQ(std::u16string(wide, 3), u"\u00E9\U0001F600") << "a surrogate pair beyond the BMP";
    EXPECT_EQ(toWide(kAcp, 0, "abcd", 4, wide, 2), 0) << "too small";

    char narrow[16];
    int32_t defaulted = 0;
    ASSERT_EQ(toNarrow(kAcp, 0, u"\u00E9\u263A", 2, narrow, 16, nullptr, &defaulted), 2);
    EXPECT_EQ(std::string(narrow, 2), "\xE9?") << "no ANSI byte for U+263A: the default character";
    EXPECT_EQ(defaulted, 1);
    // 2 + 4 bytes and the NUL make 7. Windows requires both default-character arguments to be null
    // for UTF-8.
    ASSERT_EQ(toNarrow(kUtf8, 0, u"\u00E9\U0001F600", -1, narrow, 16, nullptr, nullptr), 7);
    EXPECT_STREQ(narrow, "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Kernel32Shims, MutexesAndSemaphoresKeepWindowsRules) {
    using CreateMutex = void*(ZZ_STDCALL*)(void*, int32_t, const char*);
    using CreateSemaphore = void*(ZZ_STDCALL*)(void*, int32_t, int32_t, const char16_t*);
    using Release = int32_t(ZZ_STDCALL*)(void*);
    using ReleaseSemaphore = int32_t(ZZ_STDCALL*)(void*, int32_t, int32_t*);
    using Wait = uint32_t(ZZ_STDCALL*)(void*, uint32_t);
    using Close = int32_t(ZZ_STDCALL*)(void*);
    const auto wait = K32<Wait>("WaitForSingleObject");
    const auto releaseMutex = K32<Release>("ReleaseMutex");
    const auto close = K32<Close>("CloseHandle");
    constexpr uint32_t kSignaled = 0, kTimeout = 0x102, kFailed = 0xFFFFFFFF;

    // TRUE makes this thread the owner from the start. The wait below takes the mutex a second
    // time, so exactly two releases succeed later.
    void* mutex = K32<CreateMutex>("CreateMutexA")(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(wait(mutex, 0), kSignaled) << "the owner takes it again";
    uint32_t other = 0;
    int32_t otherRelease = TRUE;
    // Ownership is per thread, so the refusals need a second one; join() makes its results
    // readable here.
    std::thread([&] {
        other = wait(mutex, 10);
        otherRelease = releaseMutex(mutex);
    }).join();
    EXPECT_EQ(other, kTimeout);
    EXPECT_EQ(otherRelease, FALSE) << "only the owner releases";
    EXPECT_EQ(releaseMutex(mutex), TRUE);
    EXPECT_EQ(releaseMutex(mutex), TRUE);
    EXPECT_EQ(releaseMutex(mutex), FALSE) << "released as often as taken";
    std::thread([&] { other = wait(mutex, 0); }).join();
    EXPECT_EQ(other, kSignaled);

    void* semaphore = K32<CreateSemaphore>("CreateSemaphoreW")(nullptr, 1, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(wait(semaphore, 0), kSignaled);
    EXPECT_EQ(wait(semaphore, 0), kTimeout);
    const auto releaseSemaphore = K32<ReleaseSemaphore>("ReleaseSemaphore");
    int32_t previous = -1;
    // The count starts at 1 of at most 2 and the first wait took it to 0. Releasing 2 fills it and
    // reports the earlier 0, so one more is refused.
    EXPECT_EQ(releaseSemaphore(semaphore, 2, &previous), TRUE);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(releaseSemaphore(semaphore, 1, &previous), FALSE) << "beyond the maximum";
    EXPECT_EQ(close(semaphore), TRUE);
    EXPECT_EQ(close(mutex), TRUE);
    EXPECT_EQ(wait(mutex, 0), kFailed) << "a closed handle";
}

}  // namespace
