// The five readers through the exports: what they hand out of well-formed
// files, small and real, and how they refuse files they cannot use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "profile_test_util.h"
#include "test_hooks.h"
#include "win32.h"
#include "zz_test_support.h"

namespace {

namespace fs = std::filesystem;
using zz::Sig;

// Profiles are built in memory, written to disk, opened by path and then read through the exports,
// with results compared to values worked out from the same bytes. Success tests call an export
// directly. Failure tests run the whole table from `Readers` over an `Outputs` and compare it with
// a fresh `Outputs`, so one loop covers each combination of bad profile and reader. The last error
// is set to `kUntouched` before the calls under check. If it still holds 12345 afterwards, the
// export left it alone, which is required on success, for a null handle and for a tag or position
// that does not exist.
constexpr DWORD kUntouched = 12345;

// What a reader may write, filled with a pattern before each call so that a
// stray write shows.
struct Outputs {
    // Has no initializer of its own, as the constructor fills it byte by byte. The same goes for
    // `element`.
    PROFILEHEADER header;
    DWORD count = 0xA5A5A5A5;
    TAGTYPE tag = 0xA5A5A5A5;
    // 7 is neither TRUE nor FALSE, so an answer of either kind differs from the untouched state.
    BOOL present = 7;
    // Both input and output: it must match the size of `element` before a copy, and a successful
    // call replaces it with the element's byte count.
    DWORD size = 256;  // room in `element`
    BYTE element[256];
    BOOL reference = 0x77;
    Outputs() {
        std::memset(&header, 0xA5, sizeof header);
        std::memset(element, 0xA5, sizeof element);
    }
    // Two instances are equal only if all fields match, so comparing with a new `Outputs()` proves
    // that a refused call changed none of them. A member added here must be compared too, or a
    // stray write to it would go unnoticed.
    bool operator==(const Outputs& o) const {
        return std::memcmp(&header, &o.header, sizeof header) == 0 && count == o.count && tag == o.tag &&
               present == o.present && size == o.size && std::memcmp(element, o.element, sizeof element) == 0 &&
               reference == o.reference;
    }
};

// Gives exports with different parameters one call shape. Each lambda passes the fields its export
// needs and leaves the rest at their pattern.
struct Reader {
    const char* name;
    std::function<BOOL(HPROFILE, Outputs&)> call;
};

// Each reader once, asking about 'desc' or the first entry.
const std::vector<Reader>& Readers() {
    // The order matters: MalformedFiles pairs its expected columns with these entries by position
    // and treats index 5 as the size query. Adding or moving an entry means changing that test as
    // well.
    static const std::vector<Reader> readers = {
        {"GetColorProfileHeader", [](HPROFILE h, Outputs& o) { return GetColorProfileHeader(h, &o.header); }},
        {"GetCountColorProfileElements",
         [](HPROFILE h, Outputs& o) { return GetCountColorProfileElements(h, &o.count); }},
        {"GetColorProfileElementTag", [](HPROFILE h, Outputs& o) { return GetColorProfileElementTag(h, 1, &o.tag); }},
        {"IsColorProfileTagPresent",
         [](HPROFILE h, Outputs& o) { return IsColorProfileTagPresent(h, Sig("desc"), &o.present); }},
        {"GetColorProfileElement (copy)",
         [](HPROFILE h, Outputs& o) {
             return GetColorProfileElement(h, Sig("desc"), 0, &o.size, o.element, &o.reference);
         }},
        {"GetColorProfileElement (size query)",
         [](HPROFILE h, Outputs& o) {
             // A null buffer turns the copy into a size query, which reports the element's size
             // through `o.size` and returns FALSE even when it works.
             return GetColorProfileElement(h, Sig("desc"), 0, &o.size, nullptr, &o.reference);
         }},
    };
    return readers;
}

// A profile file in its own directory, opened by its path.
class ProfileFile {
public:
    // `path_` is built from `dir_`, so `dir_` has to stay declared before it. A failed open is
    // recorded without stopping the test, and the handle is then null.
    explicit ProfileFile(const std::vector<uint8_t>& bytes) : path_(dir_ / "p.icc") {
        zz::WriteFile(path_, bytes);
        handle_ = zz::OpenProfile(zz::WinPath(path_));
        EXPECT_NE(handle_, nullptr) << "cannot open " << path_;
    }
    // The body runs before the members are destroyed, so the handle is closed while `dir_` still
    // exists.
    ~ProfileFile() { CloseColorProfile(handle_); }
    HPROFILE handle() const { return handle_; }
    const std::string& path() const { return path_; }
    const zz::TempDir& dir() const { return dir_; }

private:
    zz::TempDir dir_;
    std::string path_;
    HPROFILE handle_ = nullptr;
};

// Makes n consecutive values starting at `first`, so a copy from the wrong offset shows up as
// wrong values: Bytes(4, 7) is 7, 8, 9, 10. The values are cut to a byte and go on from 0 after
// 255.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(first + i);
    return data;
}

// 'desc' first, then t001 ... t039: more entries than one batch of reads.
std::vector<uint8_t> FortyTags() {
    zz::ProfileBuilder builder;
    builder.Add("desc", Bytes(100));
    for (int i = 1; i < 40; ++i) {
        // Four characters and the terminator, which is enough because `i` stays below 40 and so
        // takes three digits.
        char sig[5];
        std::snprintf(sig, sizeof sig, "t%03d", i);
        builder.Add(sig, Bytes(4, static_cast<uint8_t>(i)));
    }
    return builder.Build();
}

// The header must be handed out as raw file bytes, with its big-endian numbers left as they are.
TEST(ProfileReading, HeaderArrivesAsStored) {
    zz::ProfileBuilder builder;
    builder.header = Bytes(128);
    std::vector<uint8_t> bytes = builder.Build();
    const uint8_t first[] = {0x00, 0x00, 0x02, 0x30};
    // Stored after Build, so the file begins with exactly these bytes. Big-endian they read 0x230,
    // or 560; loaded unswapped on a little-endian machine they give the 0x30020000 expected below.
    std::memcpy(bytes.data(), first, 4);
    ProfileFile file(bytes);

    Outputs out;
    SetLastError(kUntouched);
    EXPECT_EQ(GetColorProfileHeader(file.handle(), &out.header), TRUE);
    EXPECT_EQ(GetLastError(), kUntouched);
    EXPECT_EQ(std::memcmp(&out.header, bytes.data(), 128), 0);
    EXPECT_EQ(out.header.phSize, 0x30020000u);  // not swapped to 560
}

// Positions count from 1. 'desc' is at 1, so position n holds t(n-1): 33 gives t032 and 40 gives
// t039. Position 0 and those above the count return FALSE, leaving both the tag and the last error
// as they were.
TEST(ProfileReading, TagByPosition) {
    ProfileFile file(FortyTags());
    DWORD count = 0;
    EXPECT_EQ(GetCountColorProfileElements(file.handle(), &count), TRUE);
    EXPECT_EQ(count, 40u);

    const struct {
        DWORD index;
        BOOL result;
        TAGTYPE tag;
    } cases[] = {
        {1, TRUE, Sig("desc")},  {2, TRUE, Sig("t001")}, {32, TRUE, Sig("t031")}, {33, TRUE, Sig("t032")},
        {40, TRUE, Sig("t039")}, {0, FALSE, 0xA5A5A5A5}, {41, FALSE, 0xA5A5A5A5}, {0xFFFFFFFF, FALSE, 0xA5A5A5A5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        TAGTYPE tag = 0xA5A5A5A5;
        SetLastError(kUntouched);
        EXPECT_EQ(GetColorProfileElementTag(file.handle(), c.index, &tag), c.result);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(GetLastError(), kUntouched);
    }
}

// An absent tag is an answer, not a failure: the call returns TRUE and puts FALSE in `present`.
// The return value alone therefore says nothing about whether the tag exists.
TEST(ProfileReading, TagPresence) {
    ProfileFile forty(FortyTags());
    ProfileFile empty(zz::ProfileBuilder().Build());
    const struct {
        const char* what;
        HPROFILE profile;
        TAGTYPE tag;
        BOOL present;
    } cases[] = {
        {"first entry", forty.handle(), Sig("desc"), TRUE},
        {"second batch", forty.handle(), Sig("t033"), TRUE},
        {"last entry", forty.handle(), Sig("t039"), TRUE},
        {"absent", forty.handle(), Sig("t040"), FALSE},
        {"byte-swapped signature", forty.handle(), 0x64657363, FALSE},  // "csed" in file order
        {"empty table", empty.handle(), Sig("desc"), FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BOOL present = 7;
        SetLastError(kUntouched);
        EXPECT_EQ(IsColorProfileTagPresent(c.profile, c.tag, &present), TRUE);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(GetLastError(), kUntouched);
    }
}

// A 100-byte element holding 1, 2, ... 100, behind another element so that
// its offset is not the first after the table; and two entries with one
// signature, of which the first counts.
TEST(ProfileReading, ElementCopies) {
    zz::ProfileBuilder builder;
    builder.Add("wtpt", Bytes(20, 200)).Add("gXYZ", Bytes(100)).Add("dupl", Bytes(8, 50)).Add("dupl", Bytes(8, 90));
    ProfileFile file(builder.Build());
    ProfileFile first(zz::ProfileBuilder().Add("desc", Bytes(12, 7)).Build());

    // Names the expected bytes by value. In 'gXYZ' the byte at offset k is k + 1, so a copy from
    // offset 10 starts with 11 and its 90 remaining bytes end with 100.
    const auto slice = [](uint8_t from, size_t n) { return Bytes(n, from); };
    const struct {
        const char* what;
        HPROFILE profile;
        TAGTYPE tag;
        DWORD offset;
        DWORD size;
        bool query;
        BOOL result;
        // The size after the call. A copy reports the smaller of the room given and the bytes left
        // after the offset: 1000 and 90 give 90, 16 and 100 give 16. A size query reports the
        // whole element, 100, whatever the offset. An absent tag leaves the caller's value.
        DWORD sizeAfter;
        std::vector<uint8_t> copied;
    } cases[] = {
        {"size query", file.handle(), Sig("gXYZ"), 10, 5, true, FALSE, 100, {}},
        {"room for more than the rest", file.handle(), Sig("gXYZ"), 10, 1000, false, TRUE, 90, slice(11, 90)},
        {"room for less", file.handle(), Sig("gXYZ"), 0, 16, false, TRUE, 16, slice(1, 16)},
        {"exact rest", file.handle(), Sig("gXYZ"), 99, 1, false, TRUE, 1, slice(100, 1)},
        {"start at the end", file.handle(), Sig("gXYZ"), 100, 50, false, TRUE, 0, {}},
        {"start past the end", file.handle(), Sig("gXYZ"), 150, 50, false, TRUE, 0, {}},
        {"start far past the end", file.handle(), Sig("gXYZ"), 0xFFFFFFF0, 50, false, TRUE, 0, {}},
        {"absent tag", file.handle(), Sig("rXYZ"), 0, 50, false, FALSE, 50, {}},
        {"absent tag, size query", file.handle(), Sig("rXYZ"), 0, 50, true, FALSE, 50, {}},
        {"byte-swapped signature", file.handle(), 0x6758595A, 0, 50, false, FALSE, 50, {}},
        {"duplicate signature", file.handle(), Sig("dupl"), 0, 50, false, TRUE, 8, slice(50, 8)},
        {"first entry of the table", first.handle(), Sig("desc"), 0, 50, false, TRUE, 12, slice(7, 12)},
    };
    // The offset 0xFFFFFFF0 plus 50 wraps to 34 in 32 bits, which would look like a range inside
    // the 100-byte element. The expected size of 0 therefore holds only if the offset itself is
    // compared with the element's size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(256, 0xA5);
        DWORD size = c.size;
        BOOL reference = 0x77;
        SetLastError(kUntouched);
        EXPECT_EQ(GetColorProfileElement(c.profile, c.tag, c.offset, &size, c.query ? nullptr : buffer.data(),
                                         &reference),
                  c.result);
        EXPECT_EQ(GetLastError(), kUntouched);
        EXPECT_EQ(size, c.sizeAfter);
        // The reference flag is left unwritten whether the call succeeds or not, so a caller
        // cannot rely on it being set.
        EXPECT_EQ(reference, 0x77);
        std::vector<uint8_t> expected = c.copied;
        // The rest of the buffer must keep its pattern, so a copy that runs past the reported size
        // fails the comparison.
        expected.resize(256, 0xA5);
        EXPECT_EQ(buffer, expected);
    }
}

// Null handle, a file deleted since the open, a directory: every reader
// answers 0 and writes nothing; the last error is the file system's.
TEST(ProfileReading, UnreadableProfiles) {
    ProfileFile deleted(FortyTags());
    // The handle stays open but its file is gone. The expected ERROR_FILE_NOT_FOUND shows that a
    // reader goes back to the path when called, not to contents kept from the open.
    fs::remove(deleted.path());
    ProfileFile directory(FortyTags());
    // Opening a directory succeeds, so the refusal can come only from the readers. This
    // `ProfileFile` serves just to provide an existing directory.
    zz::ProfileHandle dirHandle(zz::OpenProfile(zz::WinPath(directory.dir().path())));
    ASSERT_NE(dirHandle.get(), nullptr);

    const struct {
        const char* what;
        HPROFILE profile;
        DWORD error;
    } cases[] = {
        {"null handle", nullptr, kUntouched},
        {"deleted file", deleted.handle(), ERROR_FILE_NOT_FOUND},
        {"directory", dirHandle.get(), ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        for (const Reader& reader : Readers()) {
            SCOPED_TRACE(std::string(c.what) + ", " + reader.name);
            Outputs out;
            SetLastError(kUntouched);
            EXPECT_EQ(reader.call(c.profile, out), FALSE);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_TRUE(out == Outputs()) << "an out-parameter was written";
        }
    }
}

// Files that break the layout: each reader either answers as for a sound
// file or refuses with ERROR_INVALID_PROFILE, writes nothing then, never
// reads beyond the file and leaves no file open.
TEST(ProfileReading, MalformedFiles) {
    const std::vector<uint8_t> valid = zz::ProfileBuilder().Add("desc", Bytes(16)).Build();
    // The sound file has its tag count at 128, its single entry from 132 to 143 and the element
    // from 144 on. A cut at 140 thus leaves the entry incomplete. `n` must not exceed the sound
    // file's size.
    const auto truncated = [&](size_t n) { return std::vector<uint8_t>(valid.begin(), valid.begin() + n); };
    // Resizes first and then writes the count, so the table can claim more entries than fit. Three
    // entries need 132 + 36 = 168 bytes, but the file has 156. With 0xFFFFFFFF, the table's end
    // computed in 32 bits would wrap to 120 and seem to fit in 200.
    const auto withCount = [&](uint32_t count, size_t size) {
        std::vector<uint8_t> bytes = valid;
        bytes.resize(size, 0);
        zz::PutBE32(bytes, 128, count);
        return bytes;
    };
    // Overwrites the offset and size fields of the only entry, leaving the table sound. Only the
    // two element calls use those fields, so the other readers still succeed. 0xFFFFFFF0 + 0x20
    // wraps to 0x10, which a 32-bit sum would accept as inside the file.
    const auto withElement = [&](uint32_t offset, uint32_t size) {
        std::vector<uint8_t> bytes = valid;
        zz::PutBE32(bytes, 136, offset);
        zz::PutBE32(bytes, 140, size);
        return bytes;
    };
    constexpr DWORD kBad = ERROR_INVALID_PROFILE;
    constexpr DWORD kOk = 0;  // answers as for a sound file
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // The last error expected from each reader, in the order of `Readers()`.
        DWORD header, count, tag, present, copy, query;
    } cases[] = {
        {"empty file", {}, kBad, kBad, kBad, kBad, kBad, kBad},
        {"100 bytes", truncated(100), kBad, kBad, kBad, kBad, kBad, kBad},
        {"header only", truncated(128), kOk, kBad, kBad, kBad, kBad, kBad},
        {"ends inside the tag count", truncated(130), kOk, kBad, kBad, kBad, kBad, kBad},
        {"ends inside the first entry", truncated(140), kOk, kBad, kBad, kBad, kBad, kBad},
        {"tag count 0xFFFFFFFF in 200 bytes", withCount(0xFFFFFFFF, 200), kOk, kBad, kBad, kBad, kBad, kBad},
        {"tag count 3, two entries held", withCount(3, 132 + 24), kOk, kBad, kBad, kBad, kBad, kBad},
        {"element past the end", withElement(144, 1000), kOk, kOk, kOk, kOk, kBad, kBad},
        {"element offset past the end", withElement(5000, 4), kOk, kOk, kOk, kOk, kBad, kBad},
        {"element offset + size wraps", withElement(0xFFFFFFF0, 0x20), kOk, kOk, kOk, kOk, kBad, kBad},
    };
    for (const auto& c : cases) {
        ProfileFile file(c.bytes);
        const DWORD expected[] = {c.header, c.count, c.tag, c.present, c.copy, c.query};
        for (size_t r = 0; r < Readers().size(); ++r) {
            const Reader& reader = Readers()[r];
            SCOPED_TRACE(std::string(c.what) + ", " + reader.name);
            Outputs out;
            // Only the difference counts: the descriptor used for the counting itself is included
            // both times and cancels out.
            const int fds = zz::OpenFdCount();
            SetLastError(kUntouched);
            const BOOL result = reader.call(file.handle(), out);
            EXPECT_EQ(zz::OpenFdCount(), fds);
            if (expected[r] == kBad) {
                EXPECT_EQ(result, FALSE);
                EXPECT_EQ(GetLastError(), kBad);
                EXPECT_TRUE(out == Outputs()) << "an out-parameter was written";
            } else {
                // The size query answers 0 by design; the others succeed.
                EXPECT_EQ(result, r == 5 ? FALSE : TRUE);
                EXPECT_EQ(GetLastError(), kUntouched);
            }
        }
    }
}

// Too large for one DWORD-sized buffer: refused before anything is read.
TEST(ProfileReading, ElementOfAFileBeyondFourGigabytes) {
    std::vector<uint8_t> bytes = zz::ProfileBuilder().Add("desc", Bytes(16)).Build();
    ProfileFile file(bytes);
    std::error_code ec;
    // Extends the file without writing data. The low 32 bits of the new size equal the original
    // size, so a reader that cut the size to a DWORD would take this for the sound file and
    // succeed.
    fs::resize_file(file.path(), (uint64_t{1} << 32) + bytes.size(), ec);
    if (ec) GTEST_SKIP() << "no sparse file: " << ec.message();
    DWORD size = 64;
    BYTE buffer[64];
    SetLastError(kUntouched);
    EXPECT_EQ(GetColorProfileElement(file.handle(), Sig("desc"), 0, &size, buffer, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PROFILE));
    // A refusal leaves the caller's size as it was, here 64.
    EXPECT_EQ(size, 64u);
}

TEST(ProfileReading, ElementIsReadWithoutAllocating) {
    // Only the element's bytes are read, straight into the caller's buffer:
    // with the heap failing every request, the copy still works.
    const std::vector<uint8_t> desc = Bytes(16);
    ProfileFile file(zz::ProfileBuilder().Add("desc", desc).Build());
    const long liveBefore = ZzTestHeapLiveBlocks();
    DWORD size = 64;
    BYTE buffer[64];
    // Armed only after the open, which allocates from this heap itself, and disarmed before the
    // checks so that it affects just the one call.
    ZzTestHeapFailAt(1);
    const BOOL result = GetColorProfileElement(file.handle(), Sig("desc"), 0, &size, buffer, nullptr);
    ZzTestHeapFailAt(0);
    EXPECT_EQ(result, TRUE);
    // Stops the test on a wrong size, since `buffer` is not initialized and comparing it would
    // then mean nothing.
    ASSERT_EQ(size, 16u);
    EXPECT_EQ(std::memcmp(buffer, desc.data(), 16), 0);
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
}

// The installed profiles, read through the exports and compared with an
// independent parse of their bytes.
TEST(ProfileReading, InstalledProfilesMatchTheirBytes) {
    const std::vector<std::string> profiles = zz::InstalledProfiles();
    if (profiles.empty()) GTEST_SKIP() << "no profiles under /usr/share/color/icc";
    for (const std::string& path : profiles) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = zz::ReadFileBytes(path);
        // 128 header bytes and the 4-byte tag count must be there before the count is read from
        // `bytes` below.
        ASSERT_GE(bytes.size(), 132u);
        zz::ProfileHandle h(zz::OpenProfile(zz::WinPath(path)));
        ASSERT_NE(h.get(), nullptr);
        SetLastError(kUntouched);

        PROFILEHEADER header;
        ASSERT_EQ(GetColorProfileHeader(h.get(), &header), TRUE);
        EXPECT_EQ(std::memcmp(&header, bytes.data(), 128), 0);

        const uint32_t count = zz::GetBE32(&bytes[128]);
        DWORD reported = 0;
        ASSERT_EQ(GetCountColorProfileElements(h.get(), &reported), TRUE);
        // Fatal on purpose: the loop below indexes `bytes` by this count and relies on the export
        // having accepted the table as fitting in the file.
        ASSERT_EQ(reported, count);

        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = &bytes[132 + 12 * i];
            TAGTYPE signature;
            // Copied without swapping, since the exports take and return signatures in file byte
            // order. The offset and size, in contrast, are decoded as big-endian.
            std::memcpy(&signature, entry, 4);
            // With duplicate signatures the first entry's element is given.
            uint32_t firstOfSignature = i;
            for (uint32_t k = 0; k < i; ++k) {
                if (std::memcmp(&bytes[132 + 12 * k], entry, 4) == 0) {
                    firstOfSignature = k;
                    break;
                }
            }
            const uint8_t* owner = &bytes[132 + 12 * firstOfSignature];
            const uint32_t offset = zz::GetBE32(owner + 4);
            const uint32_t size = zz::GetBE32(owner + 8);
            // Added in 64 bits so the sum cannot wrap. It also keeps the later comparison, which
            // starts at `offset`, inside `bytes`.
            ASSERT_LE(uint64_t{offset} + size, bytes.size());

            TAGTYPE tag = 0;
            EXPECT_EQ(GetColorProfileElementTag(h.get(), i + 1, &tag), TRUE);
            EXPECT_EQ(tag, signature);
            BOOL present = FALSE;
            EXPECT_EQ(IsColorProfileTagPresent(h.get(), signature, &present), TRUE);
            EXPECT_EQ(present, TRUE);

            DWORD queried = 0;
            EXPECT_EQ(GetColorProfileElement(h.get(), signature, 0, &queried, nullptr, nullptr), FALSE);
            EXPECT_EQ(queried, size);
            // One byte more than the element, so that a copy running over changes the last 0xA5.
            // It also keeps the buffer pointer non-null for an empty element, where a null one
            // would turn the copy into a size query.
            std::vector<uint8_t> element(size + 1, 0xA5);
            DWORD copied = size + 1;
            EXPECT_EQ(GetColorProfileElement(h.get(), signature, 0, &copied, element.data(), nullptr), TRUE);
            EXPECT_EQ(copied, size);
            EXPECT_TRUE(std::equal(element.begin(), element.begin() + size, bytes.begin() + offset));
            EXPECT_EQ(element[size], 0xA5);
        }
        // The last error was set once, after the open, so this covers all the calls made on this
        // profile, including the size queries that returned FALSE.
        EXPECT_EQ(GetLastError(), kUntouched);
    }
}

}  // namespace
