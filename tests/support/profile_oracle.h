// What the five profile readers may hand out for a given file, whatever the
// file holds: only the file's own bytes, at the places the file's own table
// names, never more than the caller's room, and nothing written on failure.
// Shared by the truncation sweep and the profile readers' fuzz target; each
// check returns nullptr when the reader kept to it, else what it broke.
#ifndef ZZ_SUPPORT_PROFILE_ORACLE_H
#define ZZ_SUPPORT_PROFILE_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "zizavaz.h"

namespace zz {

constexpr uint8_t kCanary = 0xA5;
constexpr DWORD kUnset = 0xDEADBEEF;

struct Entry {
    TAGTYPE signature;
    uint32_t offset, size;
};

// The tag table as the file holds it: the count at 128 (when the file
// reaches 132) and the entries that lie wholly inside the file, in order.
struct Table {
    bool countPresent = false;
    uint32_t count = 0;
    std::vector<Entry> entries;

    // The first entry inside the file that carries `tag`.
    const Entry* Find(TAGTYPE tag) const {
        for (const Entry& e : entries)
            if (e.signature == tag) return &e;
        return nullptr;
    }
};

inline Table ReadTable(const uint8_t* file, size_t size) {
    Table t;
    if (size < 132) return t;
    t.countPresent = true;
    t.count = GetBE32(file + 128);
    for (uint64_t i = 0; i < t.count && 132 + 12 * (i + 1) <= size; ++i) {
        const uint8_t* at = file + 132 + 12 * i;
        t.entries.push_back({GetLE32(at), GetBE32(at + 4), GetBE32(at + 8)});
    }
    return t;
}

inline const char* CheckHeader(HPROFILE h, const uint8_t* file, size_t size) {
    PROFILEHEADER header;
    std::memset(&header, kCanary, sizeof header);
    const BOOL r = GetColorProfileHeader(h, &header);
    if (h == nullptr) return r == 0 ? nullptr : "header: null handle accepted";
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    const size_t have = size < 128 ? size : 128;
    if (r == 0) {
        for (size_t i = have; i < 128; ++i)
            if (bytes[i] != kCanary) return "header: wrote beyond the file on failure";
        return nullptr;
    }
    if (std::memcmp(bytes, file, have) != 0) return "header: bytes differ from the file";
    for (size_t i = have; i < 128; ++i)
        if (bytes[i] != kCanary) return "header: wrote beyond the file's bytes";
    return nullptr;
}

inline const char* CheckCount(HPROFILE h, const Table& t) {
    DWORD count = kUnset;
    const BOOL r = GetCountColorProfileElements(h, &count);
    if (h == nullptr && r != 0) return "count: null handle accepted";
    if (r == 0) return count == kUnset ? nullptr : "count: written on failure";
    if (t.countPresent && count != t.count) return "count: not the stored count";
    return nullptr;
}

inline const char* CheckTagAt(HPROFILE h, const Table& t, DWORD index) {
    TAGTYPE tag = kUnset;
    const BOOL r = GetColorProfileElementTag(h, index, &tag);
    if (r == 0) return tag == kUnset ? nullptr : "tag: written on failure";
    if (index == 0 || index > t.entries.size()) return "tag: a position outside the file's table";
    if (tag != t.entries[index - 1].signature) return "tag: not the entry's signature";
    return nullptr;
}

inline const char* CheckPresent(HPROFILE h, const Table& t, TAGTYPE tag) {
    BOOL present = 7;
    const BOOL r = IsColorProfileTagPresent(h, tag, &present);
    if (r == 0) return present == 7 ? nullptr : "present: flag written on failure";
    if (present != 0 && present != 1) return "present: flag neither 0 nor 1";
    if (present == 1 && t.Find(tag) == nullptr) return "present: a tag not in the file's table";
    return nullptr;
}

// With `nullBuffer` a size query; else a copy into exactly `room` bytes
// (plus guard bytes holding the canary).
inline const char* CheckElement(HPROFILE h, const uint8_t* file, size_t size, const Table& t, TAGTYPE tag, DWORD offset,
                                DWORD room, bool nullBuffer, BOOL* result = nullptr, DWORD* copied = nullptr) {
    std::vector<uint8_t> buffer(size_t{room} + 8, kCanary);
    DWORD cb = room;
    BOOL reference = 3;
    const BOOL r = GetColorProfileElement(h, tag, offset, &cb, nullBuffer ? nullptr : buffer.data(), &reference);
    if (result != nullptr) *result = r;
    if (copied != nullptr) *copied = cb;
    if (reference != 3) return "element: pbReference written";
    for (size_t i = nullBuffer ? 0 : cb; i < buffer.size(); ++i)
        if (buffer[i] != kCanary) return "element: wrote beyond the bytes it reported";
    const Entry* e = t.Find(tag);
    if (nullBuffer) {
        if (r != 0) return "element: a size query answered nonzero";
        if (cb != room && (e == nullptr || cb != e->size)) return "element: size query reported no element's size";
        return nullptr;
    }
    if (r == 0) return cb == room ? nullptr : "element: size written on failure";
    if (e == nullptr) return "element: copied for a tag not in the file's table";
    if (cb > room) return "element: reported more than the caller's room";
    if (cb == 0) return nullptr;
    if (offset >= e->size || cb > e->size - offset) return "element: copied past the element's end";
    const uint64_t from = uint64_t{e->offset} + offset;
    if (from + cb > size) return "element: copied past the file's end";
    if (std::memcmp(buffer.data(), file + from, cb) != 0) return "element: bytes are not the element's";
    return nullptr;
}

}  // namespace zz

#endif
