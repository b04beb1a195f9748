// The nine unsupported operations: a fixed result, and nothing read,
// written, allocated or set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "profile_test_util.h"
#include "test_hooks.h"
#include "win32.h"
#include "zz_test_support.h"

namespace {

// Set before each call and compared after it, so a call that sets any other last error, even 0 for
// success, shows.
constexpr DWORD kUntouched = 12345;

// What is compared of the profile file before and after the calls. The bytes show changed content;
// the modification time can also show a rewrite that put the same bytes back.
struct Stamp {
    std::vector<uint8_t> bytes;
    timespec modified;
};

Stamp StampOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return {zz::ReadFileBytes(path), st.st_mtim};
}

TEST(FixedResults, AnswerAtOnceAndTouchNothing) {
    zz::TempDir dir;
    const std::string path = dir / "p.icc";
    // The profile holds a "desc" element, so the setters below name one that exists and can't fail
    // merely because the tag is absent.
    zz::WriteFile(path, zz::ProfileBuilder().Add("desc", std::vector<uint8_t>(16, 1)).Build());
    zz::ProfileHandle profile(zz::OpenProfile(zz::WinPath(path)));
    ASSERT_NE(profile.get(), nullptr);
    const Stamp before = StampOf(path);

    // Every pointer argument points into one patterned block.
    struct Block {
        BYTE bytes[512];
        DWORD size;
        BOOL flag;
        PBYTE out;
        HPROFILE profiles[2];
        DWORD intents[2];
        PROFILEHEADER header;
    };
    using Call = std::function<BOOL(HPROFILE, Block*)>;
    const struct {
        const char* name;
        BOOL result;
        Call call;
    } cases[] = {
        {"CreateDeviceLinkProfile", FALSE,
         [](HPROFILE, Block* b) {
             // Each pointer is tested on its own because a member's address taken through a null
             // block would not be null: `size`, for one, lies 512 bytes in, after `bytes`.
             return CreateDeviceLinkProfile(b ? b->profiles : nullptr, 2, b ? b->intents : nullptr, 2, 0,
                                            b ? &b->out : nullptr, 0);
         }},
        {"GetPS2ColorRenderingDictionary", FALSE,
         [](HPROFILE h, Block* b) {
             return GetPS2ColorRenderingDictionary(h, 0, b ? b->bytes : nullptr, b ? &b->size : nullptr,
                                                   b ? &b->flag : nullptr);
         }},
        {"GetPS2ColorRenderingIntent", FALSE,
         [](HPROFILE h, Block* b) {
             return GetPS2ColorRenderingIntent(h, 0, b ? b->bytes : nullptr, b ? &b->size : nullptr);
         }},
        {"GetPS2ColorSpaceArray", FALSE,
         [](HPROFILE h, Block* b) {
             return GetPS2ColorSpaceArray(h, 0, 1, b ? b->bytes : nullptr, b ? &b->size : nullptr,
                                          b ? &b->flag : nullptr);
         }},
        {"IsColorProfileValid", TRUE,
         [](HPROFILE h, Block* b) { return IsColorProfileValid(h, b ? &b->flag : nullptr); }},
        {"SetColorProfileElement", FALSE,
         [](HPROFILE h, Block* b) {
             return SetColorProfileElement(h, zz::Sig("desc"), 0, b ? &b->size : nullptr, b ? b->bytes : nullptr);
         }},
        {"SetColorProfileElementReference", FALSE,
         [](HPROFILE h, Block*) { return SetColorProfileElementReference(h, zz::Sig("rXYZ"), zz::Sig("desc")); }},
        {"SetColorProfileElementSize", FALSE,
         [](HPROFILE h, Block*) { return SetColorProfileElementSize(h, zz::Sig("desc"), 4); }},
        {"SetColorProfileHeader", FALSE,
         [](HPROFILE h, Block* b) { return SetColorProfileHeader(h, b ? &b->header : nullptr); }},
    };
    for (const auto& c : cases) {
        // The second pass replaces the handle and every pointer with null and expects the same
        // result, so the answer can't depend on the arguments.
        for (const bool nulls : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (nulls ? ", null arguments" : ""));
            Block block;
            // Clearing the whole block also sets any padding, which the memcmp below compares
            // along with the members. With the flag at FALSE, an IsColorProfileValid that stored
            // TRUE would show.
            std::memset(&block, 0, sizeof block);  // the caller's flag is FALSE
            std::memset(block.bytes, 0x5A, sizeof block.bytes);
            // The size claims all 512 bytes, so a call that did produce output would have room for
            // it and would disturb the 0x5A pattern.
            block.size = sizeof block.bytes;
            Block pristine;
            std::memcpy(&pristine, &block, sizeof block);
            const unsigned long allocations = ZzTestHeapAllocCalls();
            SetLastError(kUntouched);
            EXPECT_EQ(c.call(nulls ? nullptr : profile.get(), nulls ? nullptr : &block), c.result);
            EXPECT_EQ(GetLastError(), kUntouched);
            EXPECT_EQ(std::memcmp(&block, &pristine, sizeof block), 0) << "caller's memory changed";
            EXPECT_EQ(ZzTestHeapAllocCalls(), allocations);
        }
    }
    // Taken once, after all 18 calls (nine operations, two passes), so a mismatch here doesn't
    // tell which call touched the file.
    const Stamp after = StampOf(path);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

}  // namespace
