// Truncation and corruption sweep: the five readers on every prefix of every
// profile installed on the machine, and on profiles whose tag count, offsets
// and sizes were corrupted. Whatever the file, a reader hands out only the
// file's own bytes where its table puts them (profile_oracle.h), and the
// sanitizers see no read or write out of bounds. Work is bounded by what
// the file holds: a reader that looped over a claimed count of 4 billion
// entries would run into the test's timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "profile_oracle.h"
#include "reliability_util.h"

namespace {

using zz::Table;

// The prefix lengths swept for one file: every length up to 140 (the header,
// the count and the first entry), the end of the tag table, the start and
// end of every element and their neighbours, and 48 evenly spaced lengths,
// always with the file's last two lengths.
std::vector<size_t> Prefixes(const std::vector<uint8_t>& f) {
    std::set<size_t> s;
    const size_t n = f.size();
    for (size_t i = 0; i <= std::min<size_t>(n, 140); ++i) s.insert(i);
    auto near = [&](uint64_t at) {
        for (int64_t d = -2; d <= 2; ++d) {
            const int64_t p = static_cast<int64_t>(at) + d;
            if (p >= 0 && static_cast<uint64_t>(p) <= n) s.insert(static_cast<size_t>(p));
        }
    };
    const Table t = zz::ReadTable(f.data(), n);
    near(132 + 12 * uint64_t{t.count});
    for (const auto& e : t.entries) {
        near(e.offset);
        near(uint64_t{e.offset} + e.size);
    }
    for (size_t k = 1; k <= 48; ++k) s.insert(n * k / 49);
    s.insert(n > 0 ? n - 1 : 0);
    s.insert(n);
    return {s.begin(), s.end()};
}

// Every reader on the file as it is now on disk (`bytes`), with a spread of
// arguments: positions 0, 1, last, last + 1; the first and last tags and an
// absent one; the elements that the cut may have split, and the first.
// Returns the number of reader calls made.
int CheckAllReaders(HPROFILE h, const std::vector<uint8_t>& bytes, const std::vector<TAGTYPE>& tags,
                    const std::function<bool(const zz::Entry&)>& elementWanted) {
    const Table t = zz::ReadTable(bytes.data(), bytes.size());
    const uint8_t* f = bytes.data();
    const size_t n = bytes.size();
    int calls = 0;
    auto expect = [&](const char* broken) {
        ++calls;
        EXPECT_EQ(broken, nullptr) << broken;
    };
    expect(zz::CheckHeader(h, f, n));
    expect(zz::CheckCount(h, t));
    const DWORD last = static_cast<DWORD>(tags.size());
    for (DWORD index : {0u, 1u, last, last + 1}) expect(zz::CheckTagAt(h, t, index));
    const TAGTYPE absent = zz::Sig("zzzz");
    for (TAGTYPE tag : {tags.empty() ? absent : tags.front(), tags.empty() ? absent : tags.back(), absent})
        expect(zz::CheckPresent(h, t, tag));
    expect(zz::CheckElement(h, f, n, t, absent, 0, 16, false));
    for (const auto& e : t.entries) {
        if (!elementWanted(e)) continue;
        const DWORD room = std::min<DWORD>(e.size, 1u << 20) + 4;
        expect(zz::CheckElement(h, f, n, t, e.signature, 0, room, false));
        expect(zz::CheckElement(h, f, n, t, e.signature, 0, 0, true));
        expect(zz::CheckElement(h, f, n, t, e.signature, e.size > 0 ? e.size - 1 : 0, 8, false));
    }
    return calls;
}

std::vector<TAGTYPE> Signatures(const std::vector<uint8_t>& f) {
    std::vector<TAGTYPE> s;
    for (const auto& e : zz::ReadTable(f.data(), f.size()).entries) s.push_back(e.signature);
    return s;
}

TEST(TruncationSweep, EveryInstalledProfileAtEveryCut) {
    const std::vector<std::string> profiles = zz::InstalledProfiles();
    if (profiles.empty()) GTEST_SKIP() << "no profiles installed (icc-profiles-free, colord-data)";
    zz::World world;
    const std::string path = world.system().color() + "/cut.icc";
    HPROFILE h = world.WriteAndOpen("cut.icc", {});
    ASSERT_NE(h, nullptr);
    size_t prefixes = 0;
    long calls = 0;
    for (const std::string& name : profiles) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> full = zz::ReadFileBytes(name);
        const std::vector<TAGTYPE> tags = Signatures(full);
        for (size_t cut : Prefixes(full)) {
            SCOPED_TRACE(testing::Message() << "first " << cut << " bytes");
            const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut));
            zz::WriteFile(path, part);
            // The elements the cut may have split, and the first one.
            calls += CheckAllReaders(h, part, tags, [&](const zz::Entry& e) {
                const uint64_t end = uint64_t{e.offset} + e.size;
                return e.signature == tags.front() || (e.offset <= cut + 1 && end + 1 >= cut);
            });
            ++prefixes;
            if (HasFailure()) break;
        }
        // The whole file: every reader succeeds and every element is its own.
        zz::WriteFile(path, full);
        const Table t = zz::ReadTable(full.data(), full.size());
        DWORD count = 0;
        EXPECT_EQ(GetCountColorProfileElements(h, &count), TRUE);
        EXPECT_EQ(count, t.count);
        for (const auto& e : t.entries) {
            if (t.Find(e.signature) != &e) continue;  // a later duplicate
            BOOL result = 0;
            DWORD copied = 0;
            EXPECT_EQ(zz::CheckElement(h, full.data(), full.size(), t, e.signature, 0, e.size, false, &result, &copied),
                      nullptr);
            EXPECT_EQ(result, TRUE);
            EXPECT_EQ(copied, e.size);
        }
        if (HasFailure()) break;
    }
    CloseColorProfile(h);
    RecordProperty("profiles", static_cast<int>(profiles.size()));
    RecordProperty("prefixes", static_cast<int>(prefixes));
    std::printf("truncation sweep: %zu profiles, %zu prefixes, %ld reader calls\n", profiles.size(), prefixes, calls);
}

// A corruption of a profile's table and what a sound reader must still
// give. `intact` lists the signatures whose elements stay wholly inside the
// file and must still be copied exactly.
struct Corruption {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    std::vector<const char*> intact;
};

void PutEntry(std::vector<uint8_t>& f, int index, const char* sig, uint32_t offset, uint32_t size) {
    const size_t at = 132 + 12 * static_cast<size_t>(index);
    std::copy(sig, sig + 4, f.begin() + static_cast<ptrdiff_t>(at));
    zz::PutBE32(f, at + 4, offset);
    zz::PutBE32(f, at + 8, size);
}

TEST(CorruptionSweep, TableFieldsPointingAnywhere) {
    // SmallProfile: desc 40 bytes at 168, cprt 17 at 208, wtpt 20 at 225;
    // 245 bytes in all.
    const std::vector<uint8_t> base = zz::SmallProfile();
    ASSERT_EQ(base.size(), 245u);
    const uint32_t n = static_cast<uint32_t>(base.size());
    const std::vector<Corruption> cases = {
        {"count 0xFFFFFFFF", [](auto& f) { zz::PutBE32(f, 128, 0xFFFFFFFF); }, {}},
        {"count 0x7FFFFFFF", [](auto& f) { zz::PutBE32(f, 128, 0x7FFFFFFF); }, {}},
        {"count one past the file", [n](auto& f) { zz::PutBE32(f, 128, (n - 132) / 12 + 1); }, {}},
        {"count 4: the table runs into desc", [](auto& f) { zz::PutBE32(f, 128, 4); }, {"desc", "cprt", "wtpt"}},
        {"count 0", [](auto& f) { zz::PutBE32(f, 128, 0); }, {}},
        {"offset wraps in 32 bits", [](auto& f) { PutEntry(f, 0, "desc", 0xFFFFFFF0, 0x20); }, {"cprt", "wtpt"}},
        {"offset at the file's end", [n](auto& f) { PutEntry(f, 0, "desc", n, 1); }, {"cprt", "wtpt"}},
        {"element crosses the end", [n](auto& f) { PutEntry(f, 2, "wtpt", n - 4, 8); }, {"desc", "cprt"}},
        {"size 0xFFFFFFFF", [](auto& f) { PutEntry(f, 1, "cprt", 208, 0xFFFFFFFF); }, {"desc", "wtpt"}},
        {"offset and size at their maximum",
         [](auto& f) { PutEntry(f, 0, "desc", 0xFFFFFFFF, 0xFFFFFFFF); },
         {"cprt", "wtpt"}},
        {"overlapping elements", [](auto& f) { PutEntry(f, 1, "cprt", 180, 40); }, {"desc", "cprt", "wtpt"}},
        {"the same bytes twice", [](auto& f) { PutEntry(f, 1, "cprt", 168, 40); }, {"desc", "cprt", "wtpt"}},
        {"zero-size element", [](auto& f) { PutEntry(f, 0, "desc", 168, 0); }, {"desc", "cprt", "wtpt"}},
        {"zero size at the end", [n](auto& f) { PutEntry(f, 0, "desc", n, 0); }, {"desc", "cprt", "wtpt"}},
        {"element over the header and table",
         [](auto& f) { PutEntry(f, 0, "desc", 0, 168); },
         {"desc", "cprt", "wtpt"}},
        {"one tag three times",
         [](auto& f) { PutEntry(f, 1, "desc", 208, 17), PutEntry(f, 2, "desc", 0, 4); },
         {"desc"}},
    };
    zz::World world;
    const std::string path = world.system().color() + "/bad.icc";
    HPROFILE h = world.WriteAndOpen("bad.icc", base);
    ASSERT_NE(h, nullptr);
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = base;
        c.apply(f);
        zz::WriteFile(path, f);
        const Table t = zz::ReadTable(f.data(), f.size());
        CheckAllReaders(h, f, {zz::Sig("desc"), zz::Sig("cprt"), zz::Sig("wtpt")},
                        [](const zz::Entry&) { return true; });
        // Starts beyond the element, and the largest ones, copy nothing.
        for (const auto& e : t.entries) {
            for (DWORD offset : {e.size, e.size + 1, 0xFFFFFFFFu}) {
                DWORD copied = 99;
                EXPECT_EQ(zz::CheckElement(h, f.data(), f.size(), t, e.signature, offset, 16, false, nullptr, &copied),
                          nullptr);
                EXPECT_TRUE(copied == 0 || copied == 16) << "offset " << offset;
            }
        }
        // What still lies inside the file is still handed out, exactly.
        for (const char* sig : c.intact) {
            const zz::Entry* e = t.Find(zz::Sig(sig));
            ASSERT_NE(e, nullptr) << sig;
            BOOL result = 0;
            DWORD copied = 0;
            EXPECT_EQ(zz::CheckElement(h, f.data(), f.size(), t, e->signature, 0, e->size + 4, false, &result, &copied),
                      nullptr);
            EXPECT_EQ(result, TRUE) << sig;
            EXPECT_EQ(copied, e->size) << sig;
        }
    }
    CloseColorProfile(h);
}

}  // namespace
