// shared_state.h - the region every process that has the library loaded sees.
//
// Only fixed-width fields live here, laid out identically by 32-bit and 64-bit
// builds, so that both share one channel table. Handles and function addresses
// never do: they mean something only in the process that opened the channel
// and live in that process's LocalChannel table (local_channels.h).
#ifndef ZEVR_CORE_SHARED_STATE_H
#define ZEVR_CORE_SHARED_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/channel_kind.h"

namespace zevr {
namespace core {

constexpr uint32_t kLayoutVersion = 1;
constexpr uint32_t kDefaultUsbTimeoutMs = 5000;
constexpr size_t kDevicePathSize = 32;
constexpr size_t kIdentificationSize = 40;

// initState values. Any odd value means a process is writing the initial
// contents; one that takes the work over from it moves the value on by 2,
// so that of several waiters only one can.
constexpr uint32_t kRegionFresh = 0;         // zero-filled, nobody has started
constexpr uint32_t kRegionInitialising = 1;  // the first attach is writing the initial contents
constexpr uint32_t kRegionReady = 2;

struct SharedSlot {
    // kind (low 32 bits) and owner process id (high 32 bits) in one word, so
    // that taking and releasing a slot is a single compare-and-swap.
    uint64_t claim;
    uint64_t ownerStartTime;  // start time of the owner, to tell a reused id
    uint32_t shareCount;      // extra holders of a shared port-driver channel
    uint32_t reserved;
    union {
        char devicePath[kDevicePathSize];  // kept after close; meaningless in a free slot
        uint32_t devicePathWords[kDevicePathSize / 4];  // the same bytes, as store_path/load_path move them
    };
};

struct SharedState {
    uint32_t layoutVersion;
    uint32_t initState;
    uint64_t ownerModule;  // module handle of the first process that attached
    int32_t attachCount;   // attaches minus detaches, read by nothing
    char identification[kIdentificationSize];
    uint32_t initialiser;  // id of the process writing the initial contents; 0 = not known yet
    SharedSlot channels[kChannelCount];
    int32_t platformKind;
    uint32_t sequence;      // 0..63, the command blocks' sequence counter
    uint32_t usbTimeoutMs;  // the one USB time-out of the whole system
    uint32_t reserved2;
};

static_assert(sizeof(SharedSlot) == 56, "slot layout is fixed");
static_assert(offsetof(SharedSlot, devicePath) == 24, "slot layout is fixed");
static_assert(offsetof(SharedState, ownerModule) == 8, "region layout is fixed");
static_assert(offsetof(SharedState, channels) == 64, "region layout is fixed");
static_assert(offsetof(SharedState, platformKind) == 64 + 50 * 56, "region layout is fixed");
static_assert(sizeof(SharedState) == 64 + 50 * 56 + 16, "region layout is fixed");

// ---- claim words -----------------------------------------------------------

constexpr uint64_t make_claim(int32_t kind, uint32_t ownerId) {
    return static_cast<uint64_t>(static_cast<uint32_t>(kind)) | (static_cast<uint64_t>(ownerId) << 32);
}
constexpr int32_t claim_kind(uint64_t claim) { return static_cast<int32_t>(static_cast<uint32_t>(claim)); }
constexpr uint32_t claim_owner(uint64_t claim) { return static_cast<uint32_t>(claim >> 32); }

inline uint64_t load_claim(const SharedSlot& slot) { return __atomic_load_n(&slot.claim, __ATOMIC_SEQ_CST); }
inline void store_claim(SharedSlot& slot, uint64_t claim) { __atomic_store_n(&slot.claim, claim, __ATOMIC_SEQ_CST); }
inline bool swap_claim(SharedSlot& slot, uint64_t expected, uint64_t desired) {
    return __atomic_compare_exchange_n(&slot.claim, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

// The path and start time of a slot are read by opens in other threads and
// processes while its owner writes them: relaxed atomic accesses keep that
// free of data races, and the claim word read around them tells the reader
// whether what it read still belongs to the slot.
// Moved a word at a time: every open compares the path of each taken slot.
inline void store_path(SharedSlot& slot, const char* path) {
    for (size_t i = 0; i < kDevicePathSize / 4; ++i) {
        uint32_t word;
        memcpy(&word, path + 4 * i, sizeof(word));
        __atomic_store_n(&slot.devicePathWords[i], word, __ATOMIC_RELAXED);
    }
}
inline void load_path(const SharedSlot& slot, char* out) {
    for (size_t i = 0; i < kDevicePathSize / 4; ++i) {
        const uint32_t word = __atomic_load_n(&slot.devicePathWords[i], __ATOMIC_RELAXED);
        memcpy(out + 4 * i, &word, sizeof(word));
    }
}

// The region in use: the shared mapping once attached, or a region of this
// process alone (with the initial contents) when none could be mapped.
SharedState& shared();

}  // namespace core
}  // namespace zevr

#endif
