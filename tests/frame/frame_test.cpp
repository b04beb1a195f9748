// The entry notification and SelectedCmmId, driven directly: this
// executable holds its own copy of the core, apart from libzizavaz.so's.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/frame.h"
#include "test_hooks.h"
#include "win32.h"

namespace {

bool SelectionIsEmpty() {
    static const char kZeros[5] = {};
    return SelectedCmmId != nullptr && std::memcmp(SelectedCmmId, kZeros, 5) == 0;
}

TEST(Frame, AttachCreatesAnEmptySelectionAndDetachReleasesIt) {
    const long liveBefore = ZzTestHeapLiveBlocks();
    ASSERT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_TRUE(SelectionIsEmpty());
    char id[5] = {'x', 'x', 'x', 'x', 'x'};
    SelectedCmmIdLoad(id);
    EXPECT_EQ(std::memcmp(id, "\0\0\0\0\0", 5), 0);
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(SelectedCmmId, nullptr);
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
}

TEST(Frame, ThreadAndUnknownReasonsChangeNothing) {
    ASSERT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    SelectedCmmIdStore("ABCD");
    char* const selection = SelectedCmmId;
    for (const DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{99}}) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE);
        EXPECT_EQ(SelectedCmmId, selection);
        EXPECT_EQ(std::memcmp(SelectedCmmId, "ABCD", 5), 0);
    }
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}

// The identifier is kept as a string: whatever follows its first NUL is
// stored as zero, so a shorter selection never keeps a longer one's tail.
TEST(Frame, SelectionStoresUpToTheFirstNul) {
    ASSERT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    const struct {
        const char stored[5];
        const char loaded[5];
    } cases[] = {
        {"ABCD", "ABCD"},
        {"XY", {'X', 'Y', 0, 0, 0}},
        {{'Q', 0, 'Z', 'Z', 0}, {'Q', 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0}},
    };
    SelectedCmmIdStore("WXYZ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loaded);
        SelectedCmmIdStore(c.stored);
        char id[5];
        SelectedCmmIdLoad(id);
        EXPECT_EQ(std::memcmp(id, c.loaded, 5), 0);
        EXPECT_EQ(std::memcmp(SelectedCmmId, c.loaded, 5), 0);
    }
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}

// Without its selection the library cannot run: attach refuses to load and
// leaves nothing behind.
TEST(Frame, AttachFailsWhenTheSelectionCannotBeAllocated) {
    const long liveBefore = ZzTestHeapLiveBlocks();
    ZzTestHeapFailAt(1);
    const BOOL attached = DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    ZzTestHeapFailAt(0);
    EXPECT_EQ(attached, FALSE);
    EXPECT_EQ(SelectedCmmId, nullptr);
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
    // A later attach succeeds.
    ASSERT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_TRUE(SelectionIsEmpty());
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
