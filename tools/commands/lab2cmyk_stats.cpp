/*
 * Sets up and reads the call counting behind --stats. Selection writes a scratch registry naming
 * the counting module, points the environment at it and then asks the library to select the module
 * by its id. After the translations, the tally is fetched by finding the module among the
 * process's loaded objects and calling its exported function. Selection must therefore come before
 * the transform is made, and the reading after the last translation. Failures in either step are
 * reported under the --stats context.
 */
#include "commands/lab2cmyk_stats.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/errors.h"
#include "zizavaz.h"

namespace {

// The path of the loaded object whose file is named `base` ("zzcount.so"),
// or empty.
std::string LoadedObjectPath(const std::string& base) {
    struct Search {
        const std::string* base;
        std::string path;
    } search{&base, {}};
    // The callback must be a plain function pointer, so the lambda captures nothing and gets its
    // state through the void pointer. Returning 1 ends the walk at the first match.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const char* name = info->dlpi_name;
            const char* slash = std::strrchr(name, '/');
            if (*s->base != (slash != nullptr ? slash + 1 : name)) return 0;
            s->path = name;
            return 1;
        },
        &search);
    return search.path;
}

}  // namespace

TempFile SelectCountingModule() {
    const std::string key = "\\SOFTWARE\\Microsoft\\%s\\CurrentVersion\\ICM\\ICMatchers]\r\n\"" +
                            std::string(kCountingCmmId) + "\"=\"" + kCountingCmmModule + "\"\r\n\r\n";
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Both platform words, whichever the platform layer reports.
    for (const char* word : {"Windows NT", "Windows"}) {
        std::string section = "[HKEY_LOCAL_MACHINE" + key;
        section.replace(section.find("%s"), 2, word);
        text += section;
    }
    TempFile registry = TempFile::Scratch("registry", std::vector<uint8_t>(text.begin(), text.end()));
    setenv("ZIZAVAZ_REGISTRY", registry.path().c_str(), 1);
    // Packs the id with its first character in the lowest byte; "abcd" would become 0x64636261.
    const DWORD id = static_cast<DWORD>(kCountingCmmId[0]) | static_cast<DWORD>(kCountingCmmId[1]) << 8 |
                     static_cast<DWORD>(kCountingCmmId[2]) << 16 | static_cast<DWORD>(kCountingCmmId[3]) << 24;
    if (!SelectCMM(id)) Fail("--stats", "cannot select the counting module '" + std::string(kCountingCmmId) + "'");
    return registry;
}

CountingCmmTally ReadTally() {
    const std::string path = LoadedObjectPath(std::string(kCountingCmmModule) + ".so");
    // RTLD_NOLOAD yields a handle only if the module is already in the process, so a fresh copy
    // with no counts is never loaded by mistake.
    void* module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) Fail("--stats", "cannot load the counting module");
    const auto tally = reinterpret_cast<PFN_CountingCmmTally>(dlsym(module, kCountingCmmTallyName));
    CountingCmmTally result{};
    // The function is called before dlclose, while the handle is held, and a missing symbol is
    // reported only after it, so the handle is released either way.
    if (tally != nullptr) result = tally();
    dlclose(module);
    if (tally == nullptr) Fail("--stats", "the counting module has no tally");
    return result;
}
