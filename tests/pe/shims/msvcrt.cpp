// msvcrt.dll for the DLLs, on glibc. Most functions behave the same on both
// and pass straight through; where the two runtimes differ the shim gives
// msvcrt's behaviour:
//   - errno numbers above 34 (ERANGE) differ: _errno() is msvcrt's own
//     per-thread value, set from glibc's by every shim that can fail;
//   - setlocale category numbers differ (LC_ALL is 0 in msvcrt, 6 in glibc);
//   - `long` is 32 bits on both Windows architectures (64 on x86-64
//     Linux): strtol, strtoul, atol, labs, ftell, fseek and clock take and
//     give 32-bit values, with msvcrt's range errors;
//   - div/ldiv return an 8-byte struct in EDX:EAX (RAX on x64), glibc
//     through memory;
//   - printf conversions: %I64d/%I32d/%I64x, %ls/%S/%lc as 16-bit wide
//     characters, long double is double (8 bytes), %p as 8 (16 on x64) hex
//     digits, exponents with at least three digits;
//   - time() has a 32-bit time_t, _time64 a 64-bit one;
//   - _iob is msvcrt's FILE array (32-byte records, 48 on x64) for stdin,
//     stdout and stderr, mapped to glibc's streams here;
//   - _fpreset leaves the x87 control word at 0x27F (53-bit precision).
#include "msvcrt_format.h"

#include <errno.h>
#include <locale.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "shim.h"

namespace crt {
namespace {

// errno values that differ: {glibc, msvcrt}. 1-34 agree; msvcrt has no
// other numbers.
constexpr int kErrnoPairs[][2] = {{EDEADLK, 36}, {ENAMETOOLONG, 38}, {ENOLCK, 39},
                                  {ENOSYS, 40},  {ENOTEMPTY, 41},    {EILSEQ, 42}};

int CrtErrno(int e) {
    for (const auto& pair : kErrnoPairs)
        if (pair[0] == e) return pair[1];
    return e;
}

thread_local int crtErrno = 0;

void TakeErrno() { crtErrno = CrtErrno(errno); }

// msvcrt's FILE record is 32 bytes (48 on x64: four of its fields are
// pointers); the DLL takes &_iob[n] for the three standard streams.
struct CrtFile {
    char bytes[sizeof(void*) == 8 ? 48 : 32];
};

}  // namespace

CrtFile _iob[3];

namespace {

FILE* Stream(void* file) {
    if (file == &_iob[0]) return stdin;
    if (file == &_iob[1]) return stdout;
    if (file == &_iob[2]) return stderr;
    return static_cast<FILE*>(file);
}

std::recursive_mutex crtLocks[64];

int GlibcCategory(int category) {
    switch (category) {
    case 0:
        return LC_ALL;
    case 1:
        return LC_COLLATE;
    case 2:
        return LC_CTYPE;
    case 3:
        return LC_MONETARY;
    case 4:
        return LC_NUMERIC;
    case 5:
        return LC_TIME;
    default:
        return -1;
    }
}

}  // namespace

ZZ_CRTAPI int* _errno() { return &crtErrno; }

// The most bytes a multibyte character takes in the "C" locale, and its
// code page (0: none).
int __mb_cur_max = 1;
ZZ_CRTAPI int* __p___mb_cur_max() { return &__mb_cur_max; }
ZZ_CRTAPI int ___mb_cur_max_func() { return __mb_cur_max; }
ZZ_CRTAPI unsigned ___lc_codepage_func() { return 0; }

ZZ_CRTAPI void __setusermatherr(void*) {}  // math errors are not reported to a handler here

// msvcrt's messages for its own numbers: glibc's text for the same error.
ZZ_CRTAPI char* strerror(int e) {
    static thread_local char text[128];
    int glibc = e > 34 ? -1 : e;
    for (const auto& pair : kErrnoPairs)
        if (pair[1] == e) glibc = pair[0];
    if (glibc < 0) {
        snprintf(text, sizeof text, "Unknown error");
        return text;
    }
    snprintf(text, sizeof text, "%s", ::strerror(glibc));
    return text;
}

ZZ_CRTAPI CrtFile* __iob_func() { return _iob; }

ZZ_CRTAPI void _amsg_exit(int code) {
    fprintf(stderr, "runtime error R60%02d\n", code);
    _exit(255);
}

using Initializer = void (*)();
ZZ_CRTAPI void _initterm(Initializer* begin, Initializer* end) {
    for (Initializer* p = begin; p < end; ++p)
        if (*p != nullptr) (*p)();
}

ZZ_CRTAPI void _lock(int n) { crtLocks[n & 63].lock(); }
ZZ_CRTAPI void _unlock(int n) { crtLocks[n & 63].unlock(); }

ZZ_CRTAPI void abort() { ::abort(); }

ZZ_CRTAPI void* malloc(size_t n) {
    void* p = ::malloc(n);
    if (p == nullptr) TakeErrno();
    return p;
}
ZZ_CRTAPI void* calloc(size_t n, size_t size) {
    void* p = ::calloc(n, size);
    if (p == nullptr) TakeErrno();
    return p;
}
ZZ_CRTAPI void* realloc(void* old, size_t n) {
    void* p = ::realloc(old, n);
    if (p == nullptr && n != 0) TakeErrno();
    return p;
}
ZZ_CRTAPI void free(void* p) { ::free(p); }

ZZ_CRTAPI void* memchr(const void* s, int c, size_t n) { return const_cast<void*>(::memchr(s, c, n)); }
ZZ_CRTAPI int memcmp(const void* a, const void* b, size_t n) { return ::memcmp(a, b, n); }
ZZ_CRTAPI void* memcpy(void* d, const void* s, size_t n) { return ::memcpy(d, s, n); }
ZZ_CRTAPI void* memmove(void* d, const void* s, size_t n) { return ::memmove(d, s, n); }
ZZ_CRTAPI void* memset(void* d, int c, size_t n) { return ::memset(d, c, n); }
ZZ_CRTAPI char* strchr(const char* s, int c) { return const_cast<char*>(::strchr(s, c)); }
ZZ_CRTAPI char* strrchr(const char* s, int c) { return const_cast<char*>(::strrchr(s, c)); }
ZZ_CRTAPI size_t strlen(const char* s) { return ::strlen(s); }
ZZ_CRTAPI int strcmp(const char* a, const char* b) { return ::strcmp(a, b); }
ZZ_CRTAPI int strncmp(const char* a, const char* b, size_t n) { return ::strncmp(a, b, n); }
ZZ_CRTAPI char* strcpy(char* d, const char* s) { return ::strcpy(d, s); }
ZZ_CRTAPI char* strncpy(char* d, const char* s, size_t n) { return ::strncpy(d, s, n); }
ZZ_CRTAPI char* strcat(char* d, const char* s) { return ::strcat(d, s); }
ZZ_CRTAPI char* strstr(const char* h, const char* n) { return const_cast<char*>(::strstr(h, n)); }
ZZ_CRTAPI size_t wcslen(const uint16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}
ZZ_CRTAPI int toupper(int c) { return ::toupper(c); }
ZZ_CRTAPI int tolower(int c) { return ::tolower(c); }
ZZ_CRTAPI int isspace(int c) { return ::isspace(c); }
ZZ_CRTAPI int isdigit(int c) { return ::isdigit(c); }
ZZ_CRTAPI int isalpha(int c) { return ::isalpha(c); }
ZZ_CRTAPI int isalnum(int c) { return ::isalnum(c); }
ZZ_CRTAPI int isxdigit(int c) { return ::isxdigit(c); }

ZZ_CRTAPI double strtod(const char* s, char** end) {
    errno = 0;
    const double v = ::strtod(s, end);
    if (errno != 0) TakeErrno();
    return v;
}
// msvcrt's 32-bit long: out of range is LONG_MIN/LONG_MAX (ULONG_MAX)
// with ERANGE, as msvcrt gives it.
ZZ_CRTAPI int32_t strtol(const char* s, char** end, int base) {
    errno = 0;
    long long v = ::strtoll(s, end, base);
    if (errno == 0 && (v > INT32_MAX || v < INT32_MIN)) {
        v = v > INT32_MAX ? INT32_MAX : INT32_MIN;
        errno = ERANGE;
    }
    if (errno != 0) TakeErrno();
    return static_cast<int32_t>(v);
}
ZZ_CRTAPI uint32_t strtoul(const char* s, char** end, int base) {
    errno = 0;
    const char* digits = s;
    while (::isspace(static_cast<unsigned char>(*digits))) ++digits;
    const bool negative = *digits == '-';
    unsigned long long v = ::strtoull(s, end, base);
    if (errno == 0 && (negative ? v != 0 && v <= ~0ull - UINT32_MAX : v > UINT32_MAX)) {
        v = UINT32_MAX;
        errno = ERANGE;
    }
    if (errno != 0) TakeErrno();
    return static_cast<uint32_t>(v);
}
ZZ_CRTAPI double atof(const char* s) { return ::atof(s); }
ZZ_CRTAPI int atoi(const char* s) { return ::atoi(s); }
ZZ_CRTAPI int32_t atol(const char* s) { return static_cast<int32_t>(::atoi(s)); }
ZZ_CRTAPI int abs(int v) { return ::abs(v); }
ZZ_CRTAPI int32_t labs(int32_t v) { return v < 0 ? -v : v; }

// div_t and ldiv_t {quot, rem} come back in EAX (quot) and EDX (rem), in
// RAX on x64 (quot in the low half).
ZZ_CRTAPI uint64_t div(int n, int d) {
    const ::div_t r = ::div(n, d);
    return uint64_t{static_cast<uint32_t>(r.rem)} << 32 | static_cast<uint32_t>(r.quot);
}
ZZ_CRTAPI uint64_t ldiv(int32_t n, int32_t d) { return div(n, d); }

ZZ_CRTAPI char* getenv(const char* name) { return ::getenv(name); }

using Compare = int (*)(const void*, const void*);
ZZ_CRTAPI void qsort(void* base, size_t n, size_t size, Compare compare) { ::qsort(base, n, size, compare); }
ZZ_CRTAPI void* bsearch(const void* key, const void* base, size_t n, size_t size, Compare compare) {
    return ::bsearch(key, base, n, size, compare);
}

// Files. A FILE* from fopen is glibc's, opaque to the DLL.
ZZ_CRTAPI void* fopen(const char* name, const char* mode) {
    // msvcrt's "b" and "t" modifiers: glibc ignores "b" and refuses nothing.
    char m[16];
    size_t k = 0;
    for (const char* p = mode; *p != '\0' && k + 1 < sizeof m; ++p)
        if (*p != 't') m[k++] = *p;
    m[k] = '\0';
    FILE* f = ::fopen(name, m);
    if (f == nullptr) TakeErrno();
    return f;
}
ZZ_CRTAPI int fclose(void* f) { return ::fclose(Stream(f)); }
ZZ_CRTAPI size_t fread(void* p, size_t size, size_t n, void* f) {
    const size_t r = ::fread(p, size, n, Stream(f));
    if (r < n && ::ferror(Stream(f))) TakeErrno();
    return r;
}
ZZ_CRTAPI size_t fwrite(const void* p, size_t size, size_t n, void* f) {
    const size_t r = ::fwrite(p, size, n, Stream(f));
    if (r < n) TakeErrno();
    return r;
}
ZZ_CRTAPI int fseek(void* f, int32_t offset, int whence) {
    const int r = ::fseek(Stream(f), offset, whence);
    if (r != 0) TakeErrno();
    return r;
}
ZZ_CRTAPI int32_t ftell(void* f) {
    const long r = ::ftell(Stream(f));
    if (r > INT32_MAX) {
        crtErrno = EINVAL;  // msvcrt's 32-bit ftell cannot tell such a position
        return -1;
    }
    if (r < 0) TakeErrno();
    return static_cast<int32_t>(r);
}
ZZ_CRTAPI int fflush(void* f) { return ::fflush(f == nullptr ? nullptr : Stream(f)); }
ZZ_CRTAPI int fputc(int c, void* f) { return ::fputc(c, Stream(f)); }
ZZ_CRTAPI int fputs(const char* s, void* f) { return ::fputs(s, Stream(f)); }
ZZ_CRTAPI int fgetc(void* f) { return ::fgetc(Stream(f)); }
ZZ_CRTAPI int ferror(void* f) { return ::ferror(Stream(f)); }
ZZ_CRTAPI int feof(void* f) { return ::feof(Stream(f)); }
ZZ_CRTAPI int remove(const char* name) {
    const int r = ::remove(name);
    if (r != 0) TakeErrno();
    return r;
}

// printf family: the DLL's va_list is a pointer to its argument words
// (4-byte words on x86, 8-byte slots on x64).
ZZ_CRTAPI int vfprintf(void* f, const char* format, const uint8_t* args) {
    const std::string text = zzpe::FormatCrt(format, args);
    return ::fwrite(text.data(), 1, text.size(), Stream(f)) == text.size() ? static_cast<int>(text.size()) : -1;
}
ZZ_CRTAPI int fprintf(void* f, const char* format, ...) {
    ZZ_VA_LIST ap;
    ZZ_VA_START(ap, format);
    const int r = vfprintf(f, format, reinterpret_cast<const uint8_t*>(ap));
    ZZ_VA_END(ap);
    return r;
}
ZZ_CRTAPI int printf(const char* format, ...) {
    ZZ_VA_LIST ap;
    ZZ_VA_START(ap, format);
    const int r = vfprintf(&_iob[1], format, reinterpret_cast<const uint8_t*>(ap));
    ZZ_VA_END(ap);
    return r;
}
ZZ_CRTAPI int vsprintf(char* out, const char* format, const uint8_t* args) {
    const std::string text = zzpe::FormatCrt(format, args);
    memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
ZZ_CRTAPI int sprintf(char* out, const char* format, ...) {
    ZZ_VA_LIST ap;
    ZZ_VA_START(ap, format);
    const int r = vsprintf(out, format, reinterpret_cast<const uint8_t*>(ap));
    ZZ_VA_END(ap);
    return r;
}
// msvcrt's _vsnprintf: -1 when the text does not fit, and then no NUL.
ZZ_CRTAPI int _vsnprintf(char* out, size_t n, const char* format, const uint8_t* args) {
    const std::string text = zzpe::FormatCrt(format, args);
    if (text.size() > n) {
        memcpy(out, text.data(), n);
        return -1;
    }
    memcpy(out, text.data(), text.size());
    if (text.size() < n) out[text.size()] = '\0';
    return static_cast<int>(text.size());
}
ZZ_CRTAPI int _snprintf(char* out, size_t n, const char* format, ...) {
    ZZ_VA_LIST ap;
    ZZ_VA_START(ap, format);
    const int r = _vsnprintf(out, n, format, reinterpret_cast<const uint8_t*>(ap));
    ZZ_VA_END(ap);
    return r;
}

ZZ_CRTAPI char* setlocale(int category, const char* locale) {
    const int mapped = GlibcCategory(category);
    if (mapped < 0) return nullptr;
    return ::setlocale(mapped, locale);
}
// lconv: both runtimes start with the same ten char* and the same char
// fields, which is all msvcrt's record holds.
ZZ_CRTAPI struct lconv* localeconv() { return ::localeconv(); }

ZZ_CRTAPI int32_t time(int32_t* out) {
    const auto now = static_cast<int32_t>(::time(nullptr));
    if (out != nullptr) *out = now;
    return now;
}
ZZ_CRTAPI int64_t _time64(int64_t* out) {
    const auto now = static_cast<int64_t>(::time(nullptr));
    if (out != nullptr) *out = now;
    return now;
}
// struct tm is nine ints in both runtimes.
ZZ_CRTAPI struct tm* gmtime(const int32_t* t) {
    const time_t v = *t;
    return ::gmtime(&v);
}
ZZ_CRTAPI struct tm* localtime(const int32_t* t) {
    const time_t v = *t;
    return ::localtime(&v);
}
ZZ_CRTAPI struct tm* _gmtime64(const int64_t* t) {
    const time_t v = static_cast<time_t>(*t);
    return ::gmtime(&v);
}
ZZ_CRTAPI struct tm* _localtime64(const int64_t* t) {
    const time_t v = static_cast<time_t>(*t);
    return ::localtime(&v);
}
ZZ_CRTAPI int32_t mktime(struct tm* t) { return static_cast<int32_t>(::mktime(t)); }
ZZ_CRTAPI int32_t clock() {
    return static_cast<int32_t>(::clock() / (CLOCKS_PER_SEC / 1000));
}  // CLOCKS_PER_SEC is 1000

// Math: x87 results in st(0) on both sides on x86, xmm0 on x64.
ZZ_CRTAPI double log10(double x) { return ::log10(x); }
ZZ_CRTAPI double log(double x) { return ::log(x); }
ZZ_CRTAPI double exp(double x) { return ::exp(x); }
ZZ_CRTAPI double pow(double x, double y) { return ::pow(x, y); }
ZZ_CRTAPI double sqrt(double x) { return ::sqrt(x); }
ZZ_CRTAPI double floor(double x) { return ::floor(x); }
ZZ_CRTAPI double ceil(double x) { return ::ceil(x); }
ZZ_CRTAPI double fabs(double x) { return ::fabs(x); }
ZZ_CRTAPI double fmod(double x, double y) { return ::fmod(x, y); }
ZZ_CRTAPI double atan2(double y, double x) { return ::atan2(y, x); }
ZZ_CRTAPI double sin(double x) { return ::sin(x); }
ZZ_CRTAPI double cos(double x) { return ::cos(x); }
ZZ_CRTAPI double atan(double x) { return ::atan(x); }

ZZ_CRTAPI void _fpreset() {
    const uint16_t word = 0x027F;
    asm volatile("fninit\n\tfldcw %0" ::"m"(word));
}

}  // namespace crt

namespace {

const zzpe::NativeExport kMsvcrt[] = {
    {"_iob", &crt::_iob},
    {"__mb_cur_max", &crt::__mb_cur_max},
    ZZ_SHIM(crt, __p___mb_cur_max),
    ZZ_SHIM(crt, ___mb_cur_max_func),
    ZZ_SHIM(crt, ___lc_codepage_func),
    ZZ_SHIM(crt, __setusermatherr),
    ZZ_SHIM(crt, strerror),
    ZZ_SHIM(crt, _errno),
    ZZ_SHIM(crt, __iob_func),
    ZZ_SHIM(crt, _amsg_exit),
    ZZ_SHIM(crt, _initterm),
    ZZ_SHIM(crt, _lock),
    ZZ_SHIM(crt, _unlock),
    ZZ_SHIM(crt, abort),
    ZZ_SHIM(crt, malloc),
    ZZ_SHIM(crt, calloc),
    ZZ_SHIM(crt, realloc),
    ZZ_SHIM(crt, free),
    ZZ_SHIM(crt, memchr),
    ZZ_SHIM(crt, memcmp),
    ZZ_SHIM(crt, memcpy),
    ZZ_SHIM(crt, memmove),
    ZZ_SHIM(crt, memset),
    ZZ_SHIM(crt, strchr),
    ZZ_SHIM(crt, strrchr),
    ZZ_SHIM(crt, strlen),
    ZZ_SHIM(crt, strcmp),
    ZZ_SHIM(crt, strncmp),
    ZZ_SHIM(crt, strcpy),
    ZZ_SHIM(crt, strncpy),
    ZZ_SHIM(crt, strcat),
    ZZ_SHIM(crt, strstr),
    ZZ_SHIM(crt, wcslen),
    ZZ_SHIM(crt, toupper),
    ZZ_SHIM(crt, tolower),
    ZZ_SHIM(crt, isspace),
    ZZ_SHIM(crt, isdigit),
    ZZ_SHIM(crt, isalpha),
    ZZ_SHIM(crt, isalnum),
    ZZ_SHIM(crt, isxdigit),
    ZZ_SHIM(crt, strtod),
    ZZ_SHIM(crt, strtol),
    ZZ_SHIM(crt, strtoul),
    ZZ_SHIM(crt, atof),
    ZZ_SHIM(crt, atoi),
    ZZ_SHIM(crt, atol),
    ZZ_SHIM(crt, abs),
    ZZ_SHIM(crt, labs),
    ZZ_SHIM(crt, div),
    ZZ_SHIM(crt, ldiv),
    ZZ_SHIM(crt, getenv),
    ZZ_SHIM(crt, qsort),
    ZZ_SHIM(crt, bsearch),
    ZZ_SHIM(crt, fopen),
    ZZ_SHIM(crt, fclose),
    ZZ_SHIM(crt, fread),
    ZZ_SHIM(crt, fwrite),
    ZZ_SHIM(crt, fseek),
    ZZ_SHIM(crt, ftell),
    ZZ_SHIM(crt, fflush),
    ZZ_SHIM(crt, fputc),
    ZZ_SHIM(crt, fputs),
    ZZ_SHIM(crt, fgetc),
    ZZ_SHIM(crt, ferror),
    ZZ_SHIM(crt, feof),
    ZZ_SHIM(crt, remove),
    ZZ_SHIM(crt, vfprintf),
    ZZ_SHIM(crt, fprintf),
    ZZ_SHIM(crt, printf),
    ZZ_SHIM(crt, vsprintf),
    ZZ_SHIM(crt, sprintf),
    ZZ_SHIM(crt, _vsnprintf),
    ZZ_SHIM(crt, _snprintf),
    ZZ_SHIM(crt, setlocale),
    ZZ_SHIM(crt, localeconv),
    ZZ_SHIM(crt, time),
    ZZ_SHIM(crt, _time64),
    ZZ_SHIM(crt, gmtime),
    ZZ_SHIM(crt, localtime),
    ZZ_SHIM(crt, _gmtime64),
    ZZ_SHIM(crt, _localtime64),
    ZZ_SHIM(crt, mktime),
    ZZ_SHIM(crt, clock),
    ZZ_SHIM(crt, log10),
    ZZ_SHIM(crt, log),
    ZZ_SHIM(crt, exp),
    ZZ_SHIM(crt, pow),
    ZZ_SHIM(crt, sqrt),
    ZZ_SHIM(crt, floor),
    ZZ_SHIM(crt, ceil),
    ZZ_SHIM(crt, fabs),
    ZZ_SHIM(crt, fmod),
    ZZ_SHIM(crt, atan2),
    ZZ_SHIM(crt, sin),
    ZZ_SHIM(crt, cos),
    ZZ_SHIM(crt, atan),
    ZZ_SHIM(crt, _fpreset),
};
ZZ_NATIVE_MODULE(msvcrt, "msvcrt.dll", kMsvcrt)

}  // namespace
