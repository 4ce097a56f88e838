// stack_probe.cpp - the probe itself, in assembly: a compiler would restore
// ESP after the call and hide what the callee did.
#include "stack_probe.h"

extern "C" int32_t zevr_probe_call(const void* entry, const uint32_t* args, uint32_t count,
                                   uint32_t* espBefore, uint32_t* espAfter);

// __cdecl; ESI and EDI are callee-saved in both conventions, so EDI still
// holds the ESP of before the pushes when the entry returns.
asm(R"(
    .text
    .globl _zevr_probe_call
    .def _zevr_probe_call; .scl 2; .type 32; .endef
_zevr_probe_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %eax
    movl %esp, %edi
1:  testl %eax, %eax
    jz 2f
    decl %eax
    pushl (%esi,%eax,4)
    jmp 1b
2:  call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %edi, (%ecx)
    movl 24(%ebp), %ecx
    movl %esp, (%ecx)
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

StackProbe probe_call(const void* entry, const uint32_t* args, uint32_t count) {
    StackProbe probe = {};
    probe.result = zevr_probe_call(entry, args, count, &probe.espBefore, &probe.espAfter);
    return probe;
}
