#include "shared_context.h"

#include "fast_kernels.h"
#include "win32.h"

namespace {

// The alarm a gamut-checking transform writes for a color the destination
// cannot reach: Lab L = 100, a = b = -128 in the 16-bit encoding, which no
// real color translates to.
constexpr cmsUInt16Number kGamutAlarm[cmsMAXCHANNELS] = {0xFFFF, 0x0000, 0x0000};

// lcms2 reports what it refuses through the context's handler; the caller
// learns it from the result, and nothing is printed.
void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

cmsContext MakeContext() {
    // Threads would otherwise be left in unmapped code.
    KeepModuleLoaded();
    cmsContext context = cmsCreateContext(DavadurKernelPlugins(), nullptr);
    if (context == nullptr) return nullptr;
    cmsSetLogErrorHandlerTHR(context, SilentErrorHandler);
    cmsSetAlarmCodesTHR(context, kGamutAlarm);
    return context;
}

}  // namespace

void KeepModuleLoaded() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&SilentErrorHandler), &self);
}

cmsContext SharedContext() {
    static const cmsContext context = MakeContext();
    return context;
}
