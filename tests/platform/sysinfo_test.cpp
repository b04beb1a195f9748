// GetVersionExA of the Linux platform layer: the two record sizes Windows
// accepts, and the platform id the library chooses its registry key by;
// GetSystemInfo's processor count, which sizes the module's thread pool.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>

#include "win32.h"
#include "zz_test_support.h"

namespace {

// The record sits at the start of a larger buffer filled with 0xAB, so a
// write past the size the caller gave shows.
TEST(GetVersionExA, AcceptsBothRecordSizesAndNothingElse) {
    struct Row {
        DWORD size;
        BOOL result;
    } rows[] = {{148, TRUE}, {156, TRUE}, {0, FALSE}, {147, FALSE}, {152, FALSE}, {157, FALSE}, {4096, FALSE}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        alignas(8) unsigned char buffer[256];
        std::memset(buffer, 0xAB, sizeof buffer);
        auto* info = reinterpret_cast<OSVERSIONINFOA*>(buffer);
        info->dwOSVersionInfoSize = row.size;
        SetLastError(4242);
        ASSERT_EQ(GetVersionExA(info), row.result);
        if (!row.result) {
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            EXPECT_EQ(buffer[sizeof(DWORD)], 0xAB) << "a refused record is left alone";
            continue;
        }
        EXPECT_EQ(GetLastError(), 4242u);
        EXPECT_EQ(info->dwOSVersionInfoSize, row.size);
        EXPECT_EQ(info->dwPlatformId, DWORD{VER_PLATFORM_WIN32_NT});
        EXPECT_GE(info->dwMajorVersion, 4u);
        EXPECT_EQ(info->szCSDVersion[0], '\0');
        for (size_t i = offsetof(OSVERSIONINFOA, szCSDVersion); i < row.size; ++i) {
            ASSERT_EQ(buffer[i], 0) << "byte " << i << " of the record is cleared";
        }
        for (size_t i = row.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " is not ours";
    }
    EXPECT_FALSE(GetVersionExA(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(GetVersionExA, ReportsThePlatformIdFromTheEnvironment) {
    struct Row {
        const char* env;  // nullptr: unset
        DWORD platformId;
    } rows[] = {{nullptr, 2}, {"", 2}, {"1", 1}, {"2", 2}, {"0", 0}, {"3", 3}, {"0x1", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.env != nullptr ? row.env : "(unset)");
        zz::EnvGuard env("ZIZAVAZ_PLATFORM_ID", row.env);
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwPlatformId, row.platformId);
    }
}

// A thread confined to fewer processors (taskset, a container's cpuset)
// is told of those it may run on.
TEST(GetSystemInfo, CountsTheProcessorsThisThreadMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    GetSystemInfo(&info);
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(info.dwNumberOfProcessors, 1u);
}

}  // namespace
