// The shared table on its own: its bound, who gives way, and holders.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared_table.h"
#include "worker_pool.h"

namespace {

XformKey Key(uint32_t n) {
    XformKey key{};
    key.dest = ProfileId{n, 0x5EED};
    key.kind = 0;
    key.inputFormat = TYPE_RGB_8;
    key.outputFormat = TYPE_RGB_8;
    return key;
}

cmsHTRANSFORM Cheap() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM xform = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(srgb);
    return xform;
}

TEST(SharedTable, BoundedHeldEntriesStayLeastRecentlyUsedGoes) {
    // Held entries: the first half of the bound, kept for the whole test.
    std::vector<SharedXform*> held;
    for (uint32_t n = 0; n < kSharedTableBound / 2; ++n) {
        cmsHTRANSFORM xform = Cheap();
        held.push_back(PublishShared(Key(n), &xform));
        ASSERT_NE(held.back(), nullptr);
    }
    // Many more, each let go at once: the table never grows past its bound.
    for (uint32_t n = 100; n < 100 + 3 * kSharedTableBound; ++n) {
        cmsHTRANSFORM xform = Cheap();
        SharedXform* entry = PublishShared(Key(n), &xform);
        ASSERT_NE(entry, nullptr);
        ReleaseShared(entry);
        ASSERT_LE(SharedTableSize(), kSharedTableBound);
        // Touch the previous one: it is then the most recently used.
        cmsHTRANSFORM found = nullptr;
        if (n > 100) {
            SharedXform* previous = AcquireShared(Key(n - 1), &found);
            if (previous != nullptr) ReleaseShared(previous);
        }
    }
    EXPECT_EQ(SharedTableSize(), kSharedTableBound);
    cmsHTRANSFORM found = nullptr;
    for (uint32_t n = 0; n < kSharedTableBound / 2; ++n) {
        SharedXform* again = AcquireShared(Key(n), &found);
        EXPECT_EQ(again, held[n]) << "a held entry gave way";
        if (again != nullptr) ReleaseShared(again);
    }
    const uint32_t last = 100 + 3 * kSharedTableBound - 1;
    SharedXform* recent = AcquireShared(Key(last - 1), &found);
    EXPECT_NE(recent, nullptr) << "the most recently used entry gave way";
    if (recent != nullptr) ReleaseShared(recent);
    EXPECT_EQ(AcquireShared(Key(101), &found), nullptr) << "an old, unused entry stayed";

    // A key entered twice: the second transform is dropped for the first.
    cmsHTRANSFORM twice = Cheap();
    SharedXform* same = PublishShared(Key(0), &twice);
    EXPECT_EQ(same, held[0]);
    SharedXform* first = AcquireShared(Key(0), &found);
    EXPECT_EQ(twice, found);
    ReleaseShared(first);
    ReleaseShared(same);

    // Every entry held: no room, and the caller keeps its transform.
    for (uint32_t n = kSharedTableBound / 2; n < kSharedTableBound + 4; ++n) {
        cmsHTRANSFORM xform = Cheap();
        SharedXform* entry = PublishShared(Key(1000 + n), &xform);
        if (entry != nullptr) {
            held.push_back(entry);
        } else {
            EXPECT_NE(xform, nullptr);
            cmsDeleteTransform(xform);
        }
    }
    EXPECT_EQ(held.size(), kSharedTableBound);
    EXPECT_EQ(SharedTableSize(), kSharedTableBound);
    for (SharedXform* entry : held) ReleaseShared(entry);
}

TEST(SharedTable, ValidationMarksKeepTheirWords) {
    XformKey mark = Key(77);
    mark.kind = kValidatedKind;
    uint32_t info[2] = {};
    const uint32_t spaces[2] = {0x52474220, 0x434D594B};
    if (!FindValidated(mark, info)) MarkValidated(mark, spaces);
    ASSERT_TRUE(FindValidated(mark, info));
    EXPECT_EQ(info[0], spaces[0]);
    EXPECT_EQ(info[1], spaces[1]);
    XformKey other = mark;
    other.intent = 1;
    EXPECT_FALSE(FindValidated(other, info));
}

// One copy of a profile's contents per identity: a second share of the same
// contents gets the first copy (its own bytes are freed), other contents
// their own; the copy lives while any holder does (the sanitizer builds
// report a copy never freed).
TEST(SharedTable, ProfileContentsAreKeptOncePerIdentity) {
    auto copy = [](const char* text) {
        auto* data = static_cast<unsigned char*>(std::malloc(8));
        std::memcpy(data, text, 8);
        return data;
    };
    const ProfileId a{1, 0xB17E5}, b{2, 0xB17E5};
    SharedBytes* first = ShareBytes(a, copy("contents"), 8);
    ASSERT_NE(first, nullptr);
    SharedBytes* again = ShareBytes(a, copy("ignored!"), 8);
    SharedBytes* other = ShareBytes(b, copy("others.."), 8);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    EXPECT_EQ(std::memcmp(first->data, "contents", 8), 0);
    EXPECT_EQ(first->holders, 2u);
    ReleaseBytes(first);
    EXPECT_EQ(std::memcmp(again->data, "contents", 8), 0) << "still held once";
    ReleaseBytes(again);
    ReleaseBytes(other);
    SharedBytes* fresh = ShareBytes(a, copy("renewed."), 8);
    EXPECT_EQ(std::memcmp(fresh->data, "renewed.", 8), 0) << "the last release freed the copy";
    ReleaseBytes(fresh);
}

TEST(WorkerCount, ZizavazThreadsOutOfRangeIsIgnored) {
    const struct {
        const char* text;
        DWORD cores;
        DWORD threads;
    } rows[] = {
        {nullptr, 4, 4}, {nullptr, 15, 8}, {nullptr, 0, 1}, {"1", 4, 1},   {"3", 15, 3},
        {"8", 2, 8},     {"0", 4, 4},      {"9", 4, 4},     {"16", 4, 4},  {"-2", 4, 4},
        {"", 4, 4},      {"4x", 15, 8},    {" 4", 15, 8},   {"+4", 15, 8}, {"99999999999999999999", 15, 8},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(BitmapThreadsFrom(row.text, row.cores), row.threads)
            << (row.text != nullptr ? row.text : "(unset)") << " on " << row.cores << " cores";
    }
}

}  // namespace
