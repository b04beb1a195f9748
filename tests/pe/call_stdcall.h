// Calls into __stdcall code with a check of the callee's stack cleanup (x86
// only: x64 has one calling convention).
#ifndef ZZ_PE_CALL_STDCALL_H
#define ZZ_PE_CALL_STDCALL_H

#include <cstdint>

extern "C" uint64_t zz_pe_call_stdcall(void* function, const uint32_t* args, uint32_t words, int32_t* imbalance);

#endif
