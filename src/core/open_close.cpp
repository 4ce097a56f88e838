// open_close.cpp - ZEVORCommOpen and ZEVORCommClose.
//
// A slot is taken for every process by one compare-and-swap of its claim word
// (kind, owner id and start tag); the handle it stands for lives in this
// process's LocalChannel entry only.
#include "core/channel_entry.h"
#include "core/connection_name.h"
#include "core/local_channels.h"
#include "core/process_attach.h"
#include "core/result_codes.h"
#include "core/shared_state.h"
#include "core/slot_reclaim.h"
#include "platform/crash_point.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"
#include "trace/trace_hook.h"
#include "zevrlink.h"

using namespace zevr;
using namespace zevr::core;

namespace {

constexpr uint32_t kGenericReadWrite = 0xC0000000u;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kAttributeNormal = 0x80;
const char kPortEntryName[] = "QXW95DevIoControl";

bool is_open_kind(int32_t kind) { return kind >= kSerial && kind <= kUsbReserved; }

void release_slot(SharedSlot& slot) { store_claim(slot, kFreeClaim); }

bool any_free_slot(const SharedState& state) {
    for (const SharedSlot& slot : state.channels)
        if (claim_kind(load_claim(slot)) == kFree) return true;
    return false;
}

// Takes the lowest free slot for this process; -1 when every slot is taken.
// A number this process holds stays its own even if its slot reads free. The
// count starts at 0 whatever the region held.
int32_t take_free_slot(SharedState& state) {
    const uint64_t opening = own_claim(kOpening);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (held_here(channel)) continue;
        SharedSlot& slot = state.channels[channel];
        const uint64_t claim = load_claim(slot);
        if (claim_kind(claim) == kFree && swap_claim(slot, claim, opening)) {
            __atomic_store_n(&slot.shareCount, 0u, __ATOMIC_SEQ_CST);
            return channel;
        }
    }
    return -1;
}

// One more holder of this process's port-driver channel, unless its last
// holder has already let go. The region's count mirrors the extra holders.
bool share_local_channel(int32_t channel) {
    LocalChannel& local = local_channel(channel);
    // Acquire: a holder found means the kind and handle are published too.
    uint32_t holders = __atomic_load_n(&local.holders, __ATOMIC_ACQUIRE);
    do {
        if (holders == 0) return false;
    } while (
        !__atomic_compare_exchange_n(&local.holders, &holders, holders + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    __atomic_store_n(&shared().channels[channel].shareCount, holders, __ATOMIC_SEQ_CST);
    return true;
}

// Lets go of one holder of a port-driver channel: true when it was the last,
// and the caller releases the channel; false when others still hold it, or
// when no holder is left (another close released it).
bool last_holder_lets_go(int32_t channel, bool* wasOpen) {
    LocalChannel& local = local_channel(channel);
    uint32_t holders = __atomic_load_n(&local.holders, __ATOMIC_SEQ_CST);
    do {
        *wasOpen = holders > 0;
        if (holders == 0) return false;
    } while (
        !__atomic_compare_exchange_n(&local.holders, &holders, holders - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    if (holders > 1) __atomic_store_n(&shared().channels[channel].shareCount, holders - 2, __ATOMIC_SEQ_CST);
    return holders == 1;
}

// The lowest other slot that keeps the device from the open deciding in
// self_channel, or -1: one that holds it (a dead holder's USB slot held for
// its reset included), or another open deciding on it in a lower slot. Of two
// opens deciding on one device the lower slot wins, so a higher one is turned
// back to opening here, and its own turn to the open kind then fails. A slot
// that holds the device wins over both. *found receives the claim it was
// found with.
int32_t find_holder(SharedState& state, int32_t self_channel, int32_t kind, const char* path, uint64_t* found) {
    const PathWords key = path_words(path);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (channel == self_channel) continue;
        SharedSlot& slot = state.channels[channel];
        const uint64_t claim = load_claim(slot);
        const int32_t slotKind = claim_kind(claim);
        const bool racing = slotKind == deciding(kind);
        if (slotKind != kind && !racing && !(kind == kUsbPipe && slotKind == kResetting)) continue;
        const bool samePath = path_is(slot, key);
        // A path read while the slot changed hands proves nothing; look again.
        if (load_claim(slot) != claim) {
            --channel;
            continue;
        }
        if (!samePath) continue;
        // A number this process holds is never written, whatever its slot says.
        if (racing && channel > self_channel && !held_here(channel)) {
            if (!swap_claim(slot, claim, make_claim(kOpening, claim_owner(claim), claim_tag(claim)))) --channel;
            continue;
        }
        *found = claim;
        return channel;
    }
    return -1;
}

int32_t open_failed(SharedSlot& slot, uint32_t error, uint32_t* errorOut) {
    release_slot(slot);
    set_error_out(errorOut, error);
    return ZEVR_ERR_OPEN;
}

int32_t open_port_library(SharedSlot& slot, int32_t channel, const char* path, uint32_t* errorOut) {
    const platform::Handle library = platform::load_library(path);
    if (!library) return open_failed(slot, platform::last_error(), errorOut);
    const platform::PortEntry entry = platform::get_port_entry(library, kPortEntryName);
    if (!entry) {
        const uint32_t error = platform::last_error();
        platform::free_library(library);
        return open_failed(slot, error, errorOut);
    }
    publish_local_channel(channel, LocalChannel{kPortDriver, library, library, entry, 0});
    return channel;
}

int32_t open_device(SharedSlot& slot, int32_t channel, const ConnectionTarget& target, uint32_t* errorOut) {
    const uint32_t share = target.kind == kSerial ? 0 : kShareReadWrite;
    const uint32_t flags = (target.kind == kUsbPipe || target.kind == kUsbReserved) ? 0 : kAttributeNormal;
    const platform::Handle handle =
        platform::create_file(target.devicePath, kGenericReadWrite, share, kOpenExisting, flags);
    if (handle == platform::kInvalidHandle) return open_failed(slot, platform::last_error(), errorOut);
    if (target.claimPort) {
        uint32_t returned = 0;
        if (!platform::device_io_control(handle, driver::kIoctlPortClaim, nullptr, 0, nullptr, 0, &returned)) {
            const uint32_t error = platform::last_error();
            platform::close_handle(handle);
            release_slot(slot);
            set_error_out(errorOut, error);
            return ZEVR_ERR_CLAIM;
        }
        ZEVR_CRASH_POINT(PortClaimed);
    }
    publish_local_channel(channel, LocalChannel{target.kind, handle, 0, nullptr, 0});
    return channel;
}

// Takes a free slot; a full table is the one case where every owner's
// liveness is looked at, to free the slots of those that have ended.
int32_t take_slot(SharedState& state) {
    const int32_t channel = take_free_slot(state);
    if (channel >= 0) return channel;
    reclaim_ended_owners(state);
    return take_free_slot(state);
}

// What the open's search answers for a port-driver device that another
// channel holds: kHeldBy plus that channel's number. Whether to share it is
// the open's last step, which reads the options.
constexpr int32_t kHeldBy = 0x10000;

// The open up to that step: one copy, for the untraced and the traced path
// alike, and the same code whether or not a tracer could ask for the
// options byte.
__attribute__((noinline)) int32_t open_or_find_holder(const char* name, uint32_t* errorOut) {
    clear_error_out(errorOut);
    // Never a channel on a table of this process's own: not joined, no open.
    uint32_t joinError = 0;
    if (!join_at_open(&joinError)) {
        set_error_out(errorOut, joinError);
        return ZEVR_ERR_NO_SHARED_TABLE;
    }
    SharedState& state = shared();
    // A full table answers -2 to any name, once ended owners' slots are freed.
    if (!any_free_slot(state)) {
        reclaim_ended_owners(state);
        if (!any_free_slot(state)) return ZEVR_ERR_NO_SLOT;
    }

    ConnectionTarget target;
    if (!name || !resolve_connection_name(name, process_platform_kind(), &target)) return ZEVR_ERR_NAME_OR_KIND;

    // Each round that finds the device held by a process that has ended frees
    // that owner's slots and opens again, as if they had been free all along.
    for (int32_t round = 0;; ++round) {
        const int32_t channel = take_slot(state);
        if (channel < 0) return ZEVR_ERR_NO_SLOT;
        SharedSlot& slot = state.channels[channel];
        __atomic_store_n(&slot.ownerStartTime, self().startTime, __ATOMIC_RELAXED);
        store_path(slot, target.devicePath);
        ZEVR_CRASH_POINT(SlotTaken);
        // From here the slot names its device, for every process.
        const uint64_t decidingClaim = own_claim(deciding(target.kind));
        store_claim(slot, decidingClaim);
        ZEVR_CRASH_POINT(OpenDeciding);

        uint64_t claim = 0;
        const int32_t holder = find_holder(state, channel, target.kind, target.devicePath, &claim);
        if (holder < 0) {
            // An open deciding in a lower slot may have turned this one back.
            if (!swap_claim(slot, decidingClaim, own_claim(target.kind))) {
                free_slot_from(slot, own_claim(kOpening));
                return ZEVR_ERR_BUSY;
            }
            if (target.loadPortLibrary) return open_port_library(slot, channel, target.devicePath, errorOut);
            return open_device(slot, channel, target, errorOut);
        }
        release_slot(slot);
        // The holder of this very device is the one owner whose liveness
        // decides a common open.
        if (!held_here(holder) && round < kChannelCount) {
            const SlotOwner owner = owner_of(claim);
            if (owner_ended(owner)) {
                reclaim_slots_of(state, owner);
                continue;
            }
        }
        return target.kind == kPortDriver ? kHeldBy + holder : ZEVR_ERR_BUSY;
    }
}

// A port-driver channel found open is shared when the options ask for it;
// only a holder in this process has a handle that can serve the call.
// optionsRead notes the options byte, for the trace record.
int32_t share_or_busy(int32_t holder, const uint8_t* options, trace::ReadNote* optionsRead) {
    if (!options) return ZEVR_ERR_BUSY;
    const uint8_t bits = *options;
    trace::note_read(optionsRead, bits);
    if ((bits & ZEVR_OPEN_SHARE) && share_local_channel(holder)) return holder;
    return ZEVR_ERR_BUSY;
}

// The open: the search, then the share step. Inlined into the export, whose
// note is null, and into the traced path alike.
inline __attribute__((always_inline)) int32_t open_channel(const char* name, const uint8_t* options, uint32_t* errorOut,
                                                           trace::ReadNote* optionsRead) {
    const int32_t result = open_or_find_holder(name, errorOut);
    if (__builtin_expect(result < kHeldBy, 1)) return result;
    return share_or_busy(result - kHeldBy, options, optionsRead);
}

// Arguments as the export takes them, and inlined into it as before the hook
// came (the traced path has a copy of its own).
inline __attribute__((always_inline)) int32_t close_channel(int32_t channel, void* /*reserved*/, uint32_t* errorOut) {
    const ChannelEntry entry = channel_entry(channel, errorOut);
    const int32_t kind = entry.kind;
    if (!is_open_kind(kind) || entry.local->handle == 0) return ZEVR_ERR_CHANNEL;
    const LocalChannel& local = *entry.local;

    // The local entry decides, not the region: another holder of this
    // process keeps the channel open, and the last one releases its handle.
    if (kind == kPortDriver) {
        bool wasOpen = false;
        if (!last_holder_lets_go(channel, &wasOpen)) return wasOpen ? ZEVR_OK : ZEVR_ERR_CHANNEL;
    }
    const bool released =
        local.portLibrary ? platform::free_library(local.portLibrary) : platform::close_handle(local.handle);
    ZEVR_CRASH_POINT(CloseReleased);
    int32_t result = ZEVR_OK;
    if (!released) {
        set_error_out(errorOut, platform::last_error());
        result = ZEVR_ERR_CLOSE;
    }
    forget_local_channel(channel);
    // A slot that changed hands under us is no longer ours to free.
    free_slot_from(shared().channels[channel], own_claim(kind));
    return result;
}

void describe_open(trace::CallFacts& facts, const trace::ReadNote& optionsRead, const char* name,
                   const uint8_t* /*options*/, uint32_t* errorOut) {
    facts.error_out(errorOut);
    if (facts.result() >= 0) facts.channel(facts.result());
    // Only an open of the parallel-port channel that found it taken reads the options.
    if (optionsRead.taken) facts.arg(trace::kArgLength, optionsRead.value);
    // A full table answers before the name is looked at.
    if (!name || facts.result() == ZEVR_ERR_NO_SLOT) return;
    facts.text(name);
}

void describe_close(trace::CallFacts& facts, int32_t channel, void* /*reserved*/, uint32_t* errorOut) {
    facts.channel(channel).error_out(errorOut);
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommOpen(const char* name, const uint8_t* options, uint32_t* errorOut) {
    return trace::traced_noting<trace::kCallOpen, open_channel, describe_open>(name, options, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommClose(int32_t channel, void* reserved, uint32_t* errorOut) {
    return trace::traced<trace::kCallClose, close_channel, describe_close>(channel, reserved, errorOut);
}
