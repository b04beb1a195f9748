// uint64_t zz_pe_call_stdcall(void* function, const uint32_t* args,
//                             uint32_t words, int32_t* imbalance)
//
// Calls a __stdcall function with `words` 32-bit arguments copied onto a
// 16-byte aligned stack, and stores in *imbalance how far the stack pointer
// is after the return from where a __stdcall callee leaves it (0; a
// __cdecl callee leaves it 4 * words bytes short). EAX:EDX pass through.
#include "call_stdcall.h"

#if defined(__i386__)
asm(".text\n"
    ".globl zz_pe_call_stdcall\n"
    ".type zz_pe_call_stdcall, @function\n"
    "zz_pe_call_stdcall:\n"
    "pushl %ebp\n"
    "movl %esp, %ebp\n"
    "pushl %ebx\n"
    "pushl %esi\n"
    "pushl %edi\n"
    "movl 16(%ebp), %ecx\n"
    "leal 0(,%ecx,4), %eax\n"
    "subl %eax, %esp\n"
    "andl $-16, %esp\n"
    "movl %esp, %edi\n"
    "movl 12(%ebp), %esi\n"
    "cld\n"
    "rep movsl\n"
    "movl 16(%ebp), %ecx\n"
    "leal (%esp,%ecx,4), %ebx\n"
    "call *8(%ebp)\n"
    "movl %esp, %ecx\n"
    "subl %ebx, %ecx\n"
    "movl 20(%ebp), %esi\n"
    "movl %ecx, (%esi)\n"
    "leal -12(%ebp), %esp\n"
    "popl %edi\n"
    "popl %esi\n"
    "popl %ebx\n"
    "popl %ebp\n"
    "ret\n"
    ".size zz_pe_call_stdcall, .-zz_pe_call_stdcall\n"
    ".text\n");
#endif
