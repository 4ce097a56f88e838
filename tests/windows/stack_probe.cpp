// stack_probe.cpp - the probe itself. On x86 in assembly: a compiler would
// restore ESP after the call and hide what the callee did.
#include "stack_probe.h"

#if defined(__i386__)

extern "C" int32_t zevr_probe_call(const void* entry, const uintptr_t* args, uint32_t count, uintptr_t* espBefore,
                                   uintptr_t* espAfter);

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

StackProbe probe_call(const void* entry, const uintptr_t* args, uint32_t count) {
    StackProbe probe = {};
    probe.result = zevr_probe_call(entry, args, count, &probe.spBefore, &probe.spAfter);
    return probe;
}

#else

// One convention: the callee ignores argument slots past its own, so every
// entry can be called as one taking the most arguments.
StackProbe probe_call(const void* entry, const uintptr_t* args, uint32_t count) {
    using Entry =
        int32_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    uintptr_t a[kProbeMaxArguments] = {};
    for (uint32_t i = 0; i < count && i < kProbeMaxArguments; ++i) a[i] = args[i];
    StackProbe probe = {};
    probe.result = reinterpret_cast<Entry>(reinterpret_cast<uintptr_t>(entry))(a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                                                               a[7], a[8]);
    return probe;
}

#endif
