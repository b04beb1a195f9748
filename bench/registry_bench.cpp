// The cost of reading the registry file: SelectCMM on an ICMatchers key of
// many values (each SelectCMM, and each CreateColorTransformA with a
// selection, opens the key, which reads and parses the whole file), side by
// side with the floor any parse has: reading the same file and finding its
// line ends.
//
//   cmake --build build/host --target registry_bench && build/host/bin/registry_bench
//
// Per value count the time should grow in proportion (a linear parse); the
// last row is a file at the 16 MiB limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zizavaz.h"
#include "zz_test_support.h"

namespace {

constexpr size_t kMaxFile = 16 * 1024 * 1024;

// The .reg text of an ICMatchers key with `count` values "c%07zu" (the
// last is "zzzz", the one selected), padded with comment lines to `pad`
// bytes when that is larger.
std::string RegistryText(size_t count, size_t pad) {
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers]\r\n";
    char line[96];
    for (size_t i = 0; i + 1 < count; ++i) {
        std::snprintf(line, sizeof line, "\"c%07zu\"=\"C:\\\\cmm\\\\module%07zu.dll\"\r\n", i, i);
        text += line;
    }
    text += "\"zzzz\"=\"C:\\\\cmm\\\\last.dll\"\r\n";
    while (text.size() + 80 < pad) text += ";" + std::string(77, '-') + "\r\n";
    return text;
}

struct Registry {
    zz::TempDir dir;
    std::string path = dir / "registry.reg";
    size_t bytes = 0;
    explicit Registry(const std::string& text) {
        zz::WriteFile(path, text);
        bytes = text.size();
    }
};

constexpr DWORD kSelected = 0x7A7A7A7A;  // "zzzz"

void SelectCmm(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    Registry registry(RegistryText(count, static_cast<size_t>(state.range(1))));
    zz::EnvGuard env("ZIZAVAZ_REGISTRY", registry.path.c_str());
    for (auto _ : state) {
        if (!SelectCMM(kSelected)) state.SkipWithError("SelectCMM refused the registered identifier");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * registry.bytes));
    state.counters["file_MiB"] = static_cast<double>(registry.bytes) / (1024.0 * 1024.0);
    SelectCMM(0);
}

// The floor: the same file read whole and scanned for its line ends.
void ReadAndScanLines(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    Registry registry(RegistryText(count, static_cast<size_t>(state.range(1))));
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = zz::ReadFileBytes(registry.path);
        size_t lines = 0;
        for (const uint8_t *p = bytes.data(), *end = p + bytes.size();
             (p = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr; ++p) {
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * registry.bytes));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t count : {15000, 30000, 60000, 120000}) b->Args({count, 0});
    // A file at the 16 MiB limit: 300k values and comment lines up to it.
    b->Args({300000, static_cast<int64_t>(kMaxFile - 4096)});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(SelectCmm)->Apply(Sizes);
BENCHMARK(ReadAndScanLines)->Apply(Sizes);

}  // namespace
