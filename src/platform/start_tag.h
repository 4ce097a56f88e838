// start_tag.h - the digest of a process's start time that the shared table's
// claims carry beside its id.
//
// A claim is one 64-bit word, the widest compare-and-swap of the 32-bit
// build: 8 bits of kind and 32 of id leave 24 for the start time. Two
// processes that had one id at different times then pass for each other with
// a chance of 2^-24. Platform-independent, for the library, its platforms and
// the programs that read the table.
#ifndef ZEVR_PLATFORM_START_TAG_H
#define ZEVR_PLATFORM_START_TAG_H

#include <stdint.h>

namespace zevr {
namespace platform {

constexpr uint32_t kStartTagBits = 24;
constexpr uint32_t kStartTagMask = (1u << kStartTagBits) - 1;

// 0 only for a start time of 0 (not known, which stands for any start time).
// Mixed before it is folded, so that start times a tick apart (two processes
// started together) differ in many bits of the tag.
constexpr uint32_t start_tag(uint64_t startTime) {
    if (startTime == 0) return 0;
    uint64_t mixed = startTime;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    mixed ^= mixed >> 31;
    const uint32_t tag = static_cast<uint32_t>(mixed ^ (mixed >> 24) ^ (mixed >> 48)) & kStartTagMask;
    return tag != 0 ? tag : 1;
}

}  // namespace platform
}  // namespace zevr

#endif  // ZEVR_PLATFORM_START_TAG_H
