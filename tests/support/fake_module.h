// The test side of the fake color management module (fake_cmm/): where its
// variants are built, a test's reference on a loaded one, and the colors it
// answers.
#ifndef ZZ_FAKE_MODULE_H
#define ZZ_FAKE_MODULE_H

#include <string>

#include "fake_cmm.h"
#include "win32.h"
#include "zz_test_support.h"

namespace zz {

// The built fake module `variant` (e.g. "fake_full").
std::string FakePath(const std::string& variant);

// Whether the library at `path` is loaded in the process (by file identity).
bool IsLoaded(const std::string& path);

// The record of the fake loaded from `path`, or nullptr when it is not
// loaded. Keeps no reference: the module stays loaded only as long as others
// hold it.
FakeCmmRecord* LoadedFakeRecord(const std::string& path);

// The test's own reference to a loaded fake module, for its record. The
// record is reset on construction.
class FakeModule {
public:
    explicit FakeModule(const std::string& path);
    ~FakeModule();
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;
    FakeCmmRecord* operator->() const { return record_; }
    FakeCmmRecord& record() const { return *record_; }
    HMODULE handle() const { return handle_; }

private:
    HMODULE handle_ = nullptr;
    FakeCmmRecord* record_ = nullptr;
};

// A COLOR from Lab words, the last two bytes set to `tail`.
COLOR Lab(uint16_t l, uint16_t a, uint16_t b, uint16_t tail = 0);
// The fake's CMYK result for `input`, as a COLOR.
COLOR FakeResult(const COLOR& input, uint16_t tag = 0);
bool SameColor(const COLOR& x, const COLOR& y);

}  // namespace zz

#endif
