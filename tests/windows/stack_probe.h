// stack_probe.h - calling an entry with a chosen argument list while watching
// the stack pointer, to tell who removes the arguments.
#ifndef ZEVR_TESTS_WINDOWS_STACK_PROBE_H
#define ZEVR_TESTS_WINDOWS_STACK_PROBE_H

#include <cstdint>

struct StackProbe {
    int32_t result;      // the entry's EAX
    uint32_t espBefore;  // ESP just before the arguments were pushed
    uint32_t espAfter;   // ESP just after the entry returned
};

// Pushes count 32-bit arguments (args[0] last, so it is the first argument)
// and calls entry.
StackProbe probe_call(const void* entry, const uint32_t* args, uint32_t count);

#endif
