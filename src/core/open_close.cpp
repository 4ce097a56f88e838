// open_close.cpp - ZEVORCommOpen and ZEVORCommClose.
//
// A slot is taken for every process by one compare-and-swap of its claim word
// (kind and owner id); the handle it stands for lives in this process's
// LocalChannel entry only.
#include <string.h>

#include "core/connection_name.h"
#include "core/local_channels.h"
#include "core/process_attach.h"
#include "core/result_codes.h"
#include "core/shared_state.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"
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

void release_slot(SharedSlot& slot) { store_claim(slot, make_claim(kFree, 0)); }

// A slot whose owner has ended is taken by nobody: free it so that a program
// that crashed does not keep its devices taken. Slots of this process are left
// alone, since one of its own threads may be opening them right now.
void reclaim_stale_slots(SharedState& state) {
    for (SharedSlot& slot : state.channels) {
        const uint64_t claim = load_claim(slot);
        const int32_t kind = claim_kind(claim);
        if (kind == kFree || claim_owner(claim) == self().id) continue;
        // An open still in progress has not written its start time yet.
        const uint64_t startTime = kind == kOpening ? 0 : __atomic_load_n(&slot.ownerStartTime, __ATOMIC_RELAXED);
        if (platform::process_alive({claim_owner(claim), startTime})) continue;
        // Held as our own opening while the count is cleared, so that nobody
        // can take and share the slot before it reads 0.
        if (!swap_claim(slot, claim, make_claim(kOpening, self().id))) continue;
        __atomic_store_n(&slot.shareCount, 0u, __ATOMIC_SEQ_CST);
        release_slot(slot);
    }
}

bool any_free_slot(const SharedState& state) {
    for (const SharedSlot& slot : state.channels)
        if (claim_kind(load_claim(slot)) == kFree) return true;
    return false;
}

// Takes the lowest free slot for this process; -1 when every slot is taken.
int32_t take_free_slot(SharedState& state) {
    const uint64_t opening = make_claim(kOpening, self().id);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        SharedSlot& slot = state.channels[channel];
        const uint64_t claim = load_claim(slot);
        if (claim_kind(claim) == kFree && swap_claim(slot, claim, opening)) return channel;
    }
    return -1;
}

// The lowest other slot of the same kind holding the same path, or -1.
int32_t find_duplicate(const SharedState& state, int32_t self_channel, int32_t kind, const char* path) {
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (channel == self_channel) continue;
        const SharedSlot& slot = state.channels[channel];
        const uint64_t claim = load_claim(slot);
        if (claim_kind(claim) != kind) continue;
        char seen[kDevicePathSize];
        load_path(slot, seen);
        const bool samePath = strncmp(seen, path, kDevicePathSize) == 0;
        // A path read while the slot changed hands proves nothing; look again.
        if (load_claim(slot) != claim) {
            --channel;
            continue;
        }
        if (samePath) return channel;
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
    publish_local_channel(channel, LocalChannel{kPortDriver, library, library, entry});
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
    }
    publish_local_channel(channel, LocalChannel{target.kind, handle, 0, nullptr});
    return channel;
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommOpen(const char* name, const uint8_t* options, uint32_t* errorOut) {
    clear_error_out(errorOut);
    SharedState& state = shared();
    reclaim_stale_slots(state);
    if (!any_free_slot(state)) return ZEVR_ERR_NO_SLOT;

    ConnectionTarget target;
    if (!name || !resolve_connection_name(name, state.platformKind, &target)) return ZEVR_ERR_NAME_OR_KIND;

    const int32_t channel = take_free_slot(state);
    if (channel < 0) return ZEVR_ERR_NO_SLOT;
    SharedSlot& slot = state.channels[channel];
    __atomic_store_n(&slot.ownerStartTime, self().startTime, __ATOMIC_RELAXED);
    store_path(slot, target.devicePath);
    // From here the slot is taken with its kind, for every process.
    store_claim(slot, make_claim(target.kind, self().id));

    const int32_t duplicate = find_duplicate(state, channel, target.kind, target.devicePath);
    if (duplicate >= 0) {
        release_slot(slot);
        const bool shareAsked = target.kind == kPortDriver && options && (*options & ZEVR_OPEN_SHARE);
        // Only a holder in this process has a handle that can serve the call.
        if (shareAsked && local_kind(local_channel(duplicate)) == kPortDriver) {
            __atomic_add_fetch(&state.channels[duplicate].shareCount, 1u, __ATOMIC_SEQ_CST);
            return duplicate;
        }
        return ZEVR_ERR_BUSY;
    }

    if (target.loadPortLibrary) return open_port_library(slot, channel, target.devicePath, errorOut);
    return open_device(slot, channel, target, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommClose(int32_t channel, void* /*reserved*/, uint32_t* errorOut) {
    clear_error_out(errorOut);
    if (!channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    LocalChannel& local = local_channel(channel);
    const int32_t kind = local_kind(local);
    if (!is_open_kind(kind) || local.handle == 0) return ZEVR_ERR_CHANNEL;

    SharedSlot& slot = shared().channels[channel];
    uint32_t holders = __atomic_load_n(&slot.shareCount, __ATOMIC_SEQ_CST);
    while (holders > 0) {
        if (__atomic_compare_exchange_n(&slot.shareCount, &holders, holders - 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return ZEVR_OK;
    }

    const bool released = local.portLibrary ? platform::free_library(local.portLibrary)
                                            : platform::close_handle(local.handle);
    int32_t result = ZEVR_OK;
    if (!released) {
        set_error_out(errorOut, platform::last_error());
        result = ZEVR_ERR_CLOSE;
    }
    forget_local_channel(channel);
    release_slot(slot);
    return result;
}
