// stack_probe.h - calling an entry with a chosen argument list while watching
// the stack pointer, to tell who removes the arguments.
//
// Only 32-bit Windows has more than one calling convention. On 64-bit Windows
// the caller owns the argument area by rule, so there the probe makes the same
// call, with the arguments in the places a C caller puts them, and measures
// nothing (kProbeMeasuresStack is false).
#ifndef ZEVR_TESTS_WINDOWS_STACK_PROBE_H
#define ZEVR_TESTS_WINDOWS_STACK_PROBE_H

#include <cstdint>

#if defined(__i386__)
constexpr bool kProbeMeasuresStack = true;
#else
constexpr bool kProbeMeasuresStack = false;
#endif

// The most arguments any entry takes.
constexpr uint32_t kProbeMaxArguments = 9;

struct StackProbe {
    int32_t result;      // the entry's EAX
    uintptr_t spBefore;  // x86: ESP just before the arguments were pushed
    uintptr_t spAfter;   // x86: ESP just after the entry returned
};

// Calls entry with count pointer-sized arguments, args[0] first.
StackProbe probe_call(const void* entry, const uintptr_t* args, uint32_t count);

#endif
