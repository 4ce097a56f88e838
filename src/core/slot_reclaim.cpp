// slot_reclaim.cpp - freeing the slots of processes that have ended.
//
// A channel number this process holds is never freed, whatever the region
// says of its slot: the region is anyone's to write.
#include "core/slot_reclaim.h"

#include "core/connection_name.h"
#include "core/local_channels.h"
#include "core/process_attach.h"
#include "platform/crash_point.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"

namespace zevr {
namespace core {

namespace {

constexpr uint32_t kGenericReadWrite = 0xC0000000u;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kShareReadWrite = 3;

// A holder that died between a send's command block and its data left its
// tool waiting for that data: the next program's first command block would
// be taken for it. So the tool's transport is reset while the slot is still
// held, as taken, for every process, and only then is the slot freed. A
// failed reset fails nothing: the slot is freed all the same. Only a path
// that a USB name formats is opened, never any other the region may hold.
void reset_and_free(SharedSlot& slot, uint64_t claim) {
    const uint64_t resetting = own_claim(kResetting);
    if (!swap_claim(slot, claim, resetting)) return;
    ZEVR_CRASH_POINT(ResettingTool);
    char path[kDevicePathSize];
    load_path(slot, path);
    if (is_usb_pipe_path(path)) {
        const platform::Handle handle =
            platform::create_file(path, kGenericReadWrite, kShareReadWrite, kOpenExisting, 0);
        if (handle != platform::kInvalidHandle) {
            uint32_t returned = 0;
            platform::device_io_control(handle, driver::kIoctlResetTransport, nullptr, 0, nullptr, 0, &returned);
            platform::close_handle(handle);
        }
    }
    free_slot_from(slot, resetting);
}

// A slot held for a reset by a process that died meanwhile still wants it.
void reclaim(SharedSlot& slot, uint64_t claim) {
    if (claim_kind(claim) == kUsbPipe || claim_kind(claim) == kResetting) {
        reset_and_free(slot, claim);
    } else {
        free_slot_from(slot, claim);
    }
}

bool same_owner(const SlotOwner& a, const SlotOwner& b) { return a.id == b.id && a.tag == b.tag; }

}  // namespace

bool free_slot_from(SharedSlot& slot, uint64_t expected) {
    if (!swap_claim(slot, expected, own_claim(kOpening))) return false;
    ZEVR_CRASH_POINT(ReleasingSlot);
    __atomic_store_n(&slot.shareCount, 0u, __ATOMIC_SEQ_CST);
    store_claim(slot, kFreeClaim);
    return true;
}

bool owner_ended(const SlotOwner& owner) {
    // Our id with another start tag: an earlier process that had our id.
    if (owner.id == self().id) return owner.tag != self_tag();
    return !platform::process_alive(owner.id, owner.tag);
}

void reclaim_slots_of(SharedState& state, const SlotOwner& owner) {
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (held_here(channel)) continue;
        SharedSlot& slot = state.channels[channel];
        const uint64_t claim = load_claim(slot);
        if (claim_kind(claim) == kFree || !same_owner(owner_of(claim), owner)) continue;
        reclaim(slot, claim);
    }
}

void reclaim_ended_owners(SharedState& state) {
    // The verdict on each owner seen so far: at most one look per owner.
    struct Verdict {
        SlotOwner owner;
        bool ended;
    } verdicts[kChannelCount];
    int32_t known = 0;
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (held_here(channel)) continue;
        SharedSlot& slot = state.channels[channel];
        const uint64_t claim = load_claim(slot);
        if (claim_kind(claim) == kFree) continue;
        const SlotOwner owner = owner_of(claim);
        int32_t i = 0;
        while (i < known && !same_owner(verdicts[i].owner, owner)) ++i;
        if (i == known) verdicts[known++] = Verdict{owner, owner_ended(owner)};
        if (verdicts[i].ended) reclaim(slot, claim);
    }
}

}  // namespace core
}  // namespace zevr
