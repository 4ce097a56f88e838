// sim_world.cpp - the standard simulated system and the audit of what is open.
#include "sim_world.h"

#include <string.h>

#include <map>

#include "core/local_channels.h"
#include "core/shared_state.h"
#include "zevrlink.h"

namespace zevr_rel {

using namespace zevr::core;

namespace {

std::string slot_text(int32_t channel) { return "slot " + std::to_string(channel); }

}  // namespace

// The range test relies on the open kinds being numbered without a gap from kSerial to
// kUsbReserved. A new open kind outside that range would be taken as not open, and audit would
// leave its handle out of the count.
bool is_open_kind(int32_t kind) { return kind >= kSerial && kind <= kUsbReserved; }

Devices add_standard_devices(Route route, uint32_t toolMemory) {
    Devices devices{};
    devices.line = standin::add_serial_port(kComPath);
    devices.tool = standin::add_usb_tool(kUsbToolPath, toolMemory);
    standin::add_reserved_usb(kReservedUsbPath);
    standin::add_lpt(kLptPath);
    // Both port models are added whichever route is taken; route only selects the one handed back
    // to the caller.
    SimPort* driver = standin::add_port_driver();
    SimPort* library = standin::add_port_library();
    devices.port = route == Route::Driver ? driver : library;
    return devices;
}

const std::vector<std::string>& standard_paths() {
    static const std::vector<std::string> paths = {
        kComPath, kUsbToolPath, kReservedUsbPath, kLptPath, standin::kPortDriverPath, standin::kPortLibraryFile};
    return paths;
}

std::vector<std::string> audit(const std::vector<std::string>& paths) {
    std::vector<std::string> problems;
    std::map<std::string, uint32_t> held;
    const uint32_t me = self().id;
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        const SharedSlot& slot = shared().channels[channel];
        // The claim is loaded once, so kind and owner come from the same value even if another
        // process changes the slot meanwhile.
        const uint64_t claim = load_claim(slot);
        const int32_t kind = claim_kind(claim);
        const int32_t localKind = local_kind(local_channel(channel));
        // Another process may be half-way through an open or a close, or have
        // died there: only a slot this process left half-done is its fault.
        if ((kind == kOpening || is_deciding(kind)) && claim_owner(claim) == me)
            problems.push_back(slot_text(channel) + " left opening");
        if (kind == kFree && slot.shareCount != 0) problems.push_back(slot_text(channel) + " free with holders");
        const bool mine = claim_owner(claim) == me && is_open_kind(kind);
        if (mine) {
            // strnlen bounds the copy, since a path that fills all kDevicePathSize bytes has no
            // terminator to stop at.
            held[std::string(slot.devicePath, strnlen(slot.devicePath, kDevicePathSize))]++;
            // A slot owned here needs a local entry of the same kind. The else branch catches the
            // reverse: a local entry whose slot is free, half-done or another process's.
            if (localKind != kind)
                problems.push_back(slot_text(channel) + " taken as kind " + std::to_string(kind) +
                                   " but held here as " + std::to_string(localKind));
        } else if (localKind != kFree) {
            problems.push_back(slot_text(channel) + " held here as kind " + std::to_string(localKind) +
                               " without its slot");
        }
    }
    for (const std::string& path : paths) {
        const uint32_t open = standin::open_count(path.c_str());
        // A path without a channel reads as 0 here, because the map creates missing entries as
        // zero. One handle left open after its channel closed gives "1 open, 0 held by channels".
        if (open != held[path])
            problems.push_back(path + ": " + std::to_string(open) + " open, " + std::to_string(held[path]) +
                               " held by channels");
    }
    return problems;
}

// Only ZEVR_ERR_CHANNEL ends the inner loop, as the sign that nothing is left to close on that
// channel; after any other result, errors included, the close is tried again.
void close_all_channels() {
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        // A shared channel takes one close per holder (bounded, should a count run away).
        for (int holder = 0; holder < 1000000; ++holder)
            if (ZEVORCommClose(channel, nullptr, nullptr) == ZEVR_ERR_CHANNEL) break;
    }
}

// A slot still being opened counts as taken, since everything but kFree does.
int taken_slots() {
    int taken = 0;
    for (const SharedSlot& slot : shared().channels)
        if (claim_kind(load_claim(slot)) != kFree) ++taken;
    return taken;
}

int32_t open_on_a_full_table(const char* name) {
    std::vector<int32_t> fillers;
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        SharedSlot& slot = shared().channels[channel];
        if (claim_kind(load_claim(slot)) != kFree) continue;
        __atomic_store_n(&slot.ownerStartTime, self().startTime, __ATOMIC_RELAXED);
        store_claim(slot, own_claim(kUsbReserved));
        fillers.push_back(channel);
    }
    const int32_t result = ZEVORCommOpen(name, nullptr, nullptr);
    for (int32_t channel : fillers) store_claim(shared().channels[channel], kFreeClaim);
    return result;
}

void reclaim_with_a_full_table() { open_on_a_full_table(""); }

SimWorld::SimWorld(Route route, uint32_t toolMemory) : region_(unique_region_name("world")) {
    // The platform class is decided at the first attach of a fresh region.
    if (route == Route::Library) standin::set_version(1, 4, 0);
    region_.attach();
    devices_ = add_standard_devices(route, toolMemory);
}

}  // namespace zevr_rel
