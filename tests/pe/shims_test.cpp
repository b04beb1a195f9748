// The shims that translate between msvcrt and glibc, each through the entry
// the DLLs bind to. The rest of the shims pass straight through to glibc or
// the Linux platform layer and are covered by the suites.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "msvcrt_format.h"
#include "pe_loader.h"

namespace {

template <typename F>
F Crt(const char* name) {
    void* address = zzpe::Export(zzpe::Find("msvcrt.dll"), name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
}

// Argument words as a 32-bit Windows caller lays them out.
struct Args {
    std::vector<uint8_t> bytes;
    template <typename T>
    Args& operator<<(T value) {
        const size_t at = bytes.size();
        bytes.resize(at + (sizeof value + 3) / 4 * 4);
        memcpy(&bytes[at], &value, sizeof value);
        return *this;
    }
};

TEST(MsvcrtShims, PrintfConversionsAreMsvcrts) {
    static const uint16_t wide[] = {'w', 'i', 'd', 0xE9, 0x263A, 'x', 0};  // "widé", then one the "C" locale has no byte for
    struct Case {
        const char* format;
        Args args;
        const char* expected;
    };
    const Case cases[] = {
        {"%I64d|%I64x", Args() << int64_t{-5000000000} << uint64_t{0x123456789A}, "-5000000000|123456789a"},
        {"%lld %I32d %Id", Args() << int64_t{1} << int32_t{-2} << int32_t{3}, "1 -2 3"},
        {"%ls|%S|%.2ls|%6ls", Args() << wide << wide << wide << wide, "wid\xE9|wid\xE9|wi|  wid\xE9"},
        {"%hs %s", Args() << "narrow" << "text", "narrow text"},
        {"%lc%c", Args() << uint32_t{0xE9} << uint32_t{'x'}, "\xE9x"},
        {"%Lf %f", Args() << 2.5 << 0.25, "2.500000 0.250000"},  // long double is 8 bytes
        {"%e|%G|%g", Args() << 1.5 << 1e-10 << 123456789.0, "1.500000e+000|1E-010|1.23457e+008"},
        {"[%12.3e]", Args() << -1.5, "[ -1.500e+000]"},
        {"%p", Args() << uint32_t{0xBEEF}, "0000BEEF"},
        {"%5s|%-5s|%05d|%*d|%-*d|", Args() << "ab" << "cd" << 42 << 4 << 7 << 3 << 8, "   ab|cd   |00042|   7|8  |"},
        {"%hd %hhu %x %o %%", Args() << 0x12345 << 0x1FF << 255 << 8, "9029 255 ff 10 %"},
        {"%s", Args() << static_cast<const char*>(nullptr), "(null)"},
        {"%f %f", Args() << 1.0 / 0.0 << -1.0 / 0.0, "1.#INF -1.#INF"},
        {"%y and on", Args(), "%y and on"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zzpe::FormatCrt(c.format, c.args.bytes.data()), c.expected) << c.format;
    }
    int32_t count = 0;
    Args counted;
    counted << &count;
    zzpe::FormatCrt("four%n", counted.bytes.data());
    EXPECT_EQ(count, 4);
}

TEST(MsvcrtShims, SnprintfReportsOverflowAsMsvcrtDoes) {
    using Snprintf = int (*)(char*, size_t, const char*, ...);
    const auto snprintf_ = Crt<Snprintf>("_snprintf");
    char out[8];
    memset(out, '#', sizeof out);
    EXPECT_EQ(snprintf_(out, 4, "%d", 123456), -1) << "too long: -1";
    EXPECT_EQ(std::string(out, 8), "1234####") << "and no NUL";
    EXPECT_EQ(snprintf_(out, 8, "%d", 12), 2);
    EXPECT_STREQ(out, "12");
}

TEST(MsvcrtShims, ErrnoTakesMsvcrtNumbers) {
    using Fopen = void* (*)(const char*, const char*);
    using Errno = int* (*)();
    const auto fopen_ = Crt<Fopen>("fopen");
    const auto errno_ = Crt<Errno>("_errno");
    EXPECT_EQ(fopen_("/nonexistent/zz/file", "rb"), nullptr);
    EXPECT_EQ(*errno_(), 2) << "ENOENT is 2 in both";
    EXPECT_EQ(fopen_(std::string(5000, 'x').c_str(), "rb"), nullptr);
    EXPECT_EQ(*errno_(), 38) << "ENAMETOOLONG: 36 in glibc, 38 in msvcrt";
    using Strtod = double (*)(const char*, char**);
    Crt<Strtod>("strtod")("1e999", nullptr);
    EXPECT_EQ(*errno_(), 34) << "ERANGE";
}

TEST(MsvcrtShims, SetlocaleTakesMsvcrtCategories) {
    using Setlocale = char* (*)(int, const char*);
    const auto setlocale_ = Crt<Setlocale>("setlocale");
    EXPECT_STREQ(setlocale_(0, nullptr), "C") << "LC_ALL is 0";
    EXPECT_STREQ(setlocale_(4, "C"), "C") << "LC_NUMERIC is 4";
    EXPECT_EQ(setlocale_(6, "C"), nullptr) << "6 is glibc's LC_ALL and no msvcrt category";
}

TEST(MsvcrtShims, DivReturnsItsRecordInRegisters) {
    using Div = uint64_t (*)(int, int);  // div_t in EDX:EAX
    for (const char* name : {"div", "ldiv"}) {
        const uint64_t r = Crt<Div>(name)(-7, 2);
        EXPECT_EQ(static_cast<int32_t>(r), -3) << name << " quot";
        EXPECT_EQ(static_cast<int32_t>(r >> 32), -1) << name << " rem";
    }
}

TEST(MsvcrtShims, TimeIs32BitAndTime64Is64Bit) {
    using Time32 = int32_t (*)(int32_t*);
    using Time64 = int64_t (*)(int64_t*);
    int32_t t32 = 0;
    int64_t t64 = 0;
    const int32_t r32 = Crt<Time32>("time")(&t32);
    const int64_t r64 = Crt<Time64>("_time64")(&t64);
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    EXPECT_EQ(r32, t32);
    EXPECT_EQ(r64, t64);
    EXPECT_LE(now - r64, 2);
    EXPECT_LE(now - r32, 2);
}

TEST(MsvcrtShims, FpresetLeavesMsvcrtsControlWord) {
    uint16_t saved, after;
    asm volatile("fnstcw %0" : "=m"(saved));
    Crt<void (*)()>("_fpreset")();
    asm volatile("fnstcw %0" : "=m"(after));
    asm volatile("fldcw %0" ::"m"(saved));
    EXPECT_EQ(after, 0x027F) << "53-bit precision, exceptions masked";
}

TEST(MsvcrtShims, StandardStreamsAreTheIobRecords) {
    void* iob = zzpe::Export(zzpe::Find("msvcrt.dll"), "_iob");
    using IobFunc = void* (*)();
    EXPECT_EQ(Crt<IobFunc>("__iob_func")(), iob);
    using Fwrite = size_t (*)(const void*, size_t, size_t, void*);
    testing::internal::CaptureStderr();
    Crt<Fwrite>("fwrite")("to stderr", 1, 9, static_cast<char*>(iob) + 2 * 32);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr") << "&_iob[2] is stderr (32-byte records)";
}

}  // namespace
