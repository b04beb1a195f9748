/*
 * Lets tests find a built fake module, read what it recorded and work out the colors it should
 * answer. IsLoaded and LoadedFakeRecord only look at what the process already holds, whereas a
 * FakeModule loads the library and keeps it until scope end. Lab builds an input, FakeResult gives
 * the expected output, and SameColor compares byte for byte.
 */
#include "fake_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace zz {

std::string FakePath(const std::string& variant) { return std::string(FAKE_CMM_DIR) + "/" + variant + ".so"; }

bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD takes a reference when the library is there; give it back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

FakeCmmRecord* LoadedFakeRecord(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    FakeCmmGetRecordFn getRecord = nullptr;
    void* symbol = dlsym(handle, "FakeCmmGetRecord");
    // Copying the bytes avoids a cast from dlsym's object pointer to a function pointer; a null
    // symbol stays null and is caught below.
    std::memcpy(&getRecord, &symbol, sizeof getRecord);
    dlclose(handle);  // still loaded: the caller's other holders keep it
    if (getRecord == nullptr) {
        ADD_FAILURE() << path << " is no fake module";
        return nullptr;
    }
    return getRecord();
}

FakeModule::FakeModule(const std::string& path) {
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) {
        ADD_FAILURE() << "cannot load " << path;
        return;
    }
    auto getRecord = ProcOf<FakeCmmGetRecordFn>(handle_, "FakeCmmGetRecord");
    auto reset = ProcOf<FakeCmmResetFn>(handle_, "FakeCmmReset");
    if (getRecord == nullptr || reset == nullptr) {
        ADD_FAILURE() << path << " is no fake module";
        return;
    }
    // Clears counts and knobs left in an instance that another holder had already loaded.
    reset();
    record_ = getRecord();
}

FakeModule::~FakeModule() {
    if (handle_ != nullptr) FreeLibrary(handle_);
}

COLOR Lab(uint16_t l, uint16_t a, uint16_t b, uint16_t tail) {
    COLOR c;
    // SameColor looks at every byte, so none may stay indeterminate.
    std::memset(&c, 0, sizeof c);
    c.Lab.L = l;
    c.Lab.a = a;
    c.Lab.b = b;
    std::memcpy(reinterpret_cast<uint8_t*>(&c) + 6, &tail, 2);
    return c;
}

COLOR FakeResult(const COLOR& input, uint16_t tag) {
    COLOR out;
    FakeCmmLab2Cmyk(&input, &out, tag);
    return out;
}

bool SameColor(const COLOR& x, const COLOR& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

}  // namespace zz
