// A module whose state shows whether it was loaded afresh: its load count
// is 1 after every real load, and a value set through it survives only
// while some reference keeps it loaded.
namespace {
int loads = 0;
int value = 0;
__attribute__((constructor)) void OnLoad() { ++loads; }
}  // namespace

extern "C" __attribute__((visibility("default"))) int ZzProbeLoads() { return loads; }
extern "C" __attribute__((visibility("default"))) void ZzProbeSet(int v) { value = v; }
extern "C" __attribute__((visibility("default"))) int ZzProbeGet() { return value; }
