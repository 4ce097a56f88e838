// region_seeds.cpp - writes the hostile-region target's seed inputs into the
// directory given: real regions (empty, a full table, one half-initialised,
// one with a dead owner's slots, one an ended initialiser left) followed by
// exports that meet them, on both
// port routes, and the region writes that once took a channel from its holder,
// kept one from closing and sent port requests down the other route.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/shared_state.h"
#include "core/shared_state_init.h"
#include "device_paths.h"
#include "region_ops.h"

namespace {

using namespace zevr_fuzz;
namespace core = zevr::core;
using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The region's bytes from..to written over it.
void write_image(Bytes& out, const core::SharedState& state, size_t from, size_t to) {
    out.push_back(kWriteBytes);
    put16(out, static_cast<uint32_t>(from));
    put16(out, static_cast<uint32_t>(to - from));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&state);
    out.insert(out.end(), bytes + from, bytes + to);
}

// The slots after this process's own (whose owner id is known only when it runs).
void write_other_slots(Bytes& out, const core::SharedState& state) {
    write_image(out, state, offsetof(core::SharedState, channels) + kOwnChannelCount * sizeof(core::SharedSlot),
                offsetof(core::SharedState, platformKind));
}

void write_header(Bytes& out, const core::SharedState& state) {
    write_image(out, state, 0, offsetof(core::SharedState, channels));
}

void take_slot(core::SharedSlot& slot, int32_t kind, uint32_t owner, const char* path) {
    slot.claim = core::make_claim(kind, owner, kOwnerTag);
    slot.ownerStartTime = kOwnerStartTime;
    memset(slot.devicePath, 0, sizeof(slot.devicePath));
    strncpy(slot.devicePath, path, sizeof(slot.devicePath) - 1);
}

// Opens of every name, a call of each family on every own channel, closes.
void meet_it(Bytes& out) {
    for (int name = 0; name < kRegionNameCount; ++name) out.insert(out.end(), {kOpenName, uint8_t(name), 1});
    for (uint8_t own = 0; own < kOwnChannelCount; ++own) {
        out.insert(out.end(), {kRawCall, 0, own, 8, 1, kRawCall, 2, own, 8, 0});
        out.insert(out.end(), {kBlockCall, 0, own, 16, 0, 10, kBlockCall, 1, own, 16, 0, 10});
        out.insert(out.end(), {kConfigCall, 0, own, kConfigCall, 1, own, 0x10, 0x27, 0, 0});
    }
    out.insert(out.end(), {kConfigCall, 2, 0, 44, kCloseChannel, 0xC5, kCloseChannel, 2});
}

core::SharedState ready_region() {
    core::SharedState state;
    core::write_initial_state(state);
    state.initClaim = core::make_claim(core::kRegionReady, kLiveOwnerId, kOwnerTag);
    state.platformKind = core::kPlatformNt;
    return state;
}

void save(const std::string& dir, const char* name, const Bytes& input) {
    const std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(input.data(), 1, input.size(), file) != input.size()) perror(path.c_str());
    if (file) fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (uint8_t route = 0; route < 2; ++route) {
        const std::string suffix = route ? "-library" : "-driver";
        Bytes empty{route};
        write_header(empty, ready_region());
        write_other_slots(empty, ready_region());
        meet_it(empty);
        save(dir, ("seed-empty" + suffix).c_str(), empty);

        // Every slot but this process's own taken by a process that lives.
        core::SharedState full = ready_region();
        for (int slot = kOwnChannelCount; slot < core::kChannelCount; ++slot)
            take_slot(full.channels[slot], core::kLptFile, kLiveOwnerId, "LPT9");
        Bytes fullInput{route};
        write_other_slots(fullInput, full);
        meet_it(fullInput);
        save(dir, ("seed-full-table" + suffix).c_str(), fullInput);

        // Zero-filled, with an initialiser that never finished.
        core::SharedState half{};
        half.initClaim = core::make_claim(core::kRegionInitialising, kDeadOwnerId, kOwnerTag);
        Bytes halfInput{route};
        write_header(halfInput, half);
        write_other_slots(halfInput, half);
        meet_it(halfInput);
        save(dir, ("seed-half-initialised" + suffix).c_str(), halfInput);

        // A dead process left the devices this process does not hold taken,
        // and claims to share the port channel.
        core::SharedState dead = ready_region();
        take_slot(dead.channels[10], core::kUsbPipe, kDeadOwnerId, zevr_test::kSecondUsbToolPath);
        take_slot(dead.channels[11], core::kLptFile, kDeadOwnerId, "LPT2");
        take_slot(dead.channels[12], core::kPortDriver, kDeadOwnerId, "\\\\.\\LPTGATE0");
        dead.channels[12].shareCount = 3;
        take_slot(dead.channels[13], core::kOpening, kDeadOwnerId, "");
        Bytes deadInput{route};
        write_other_slots(deadInput, dead);
        meet_it(deadInput);
        save(dir, ("seed-dead-owner" + suffix).c_str(), deadInput);
    }
    // A load that finds the region left "being initialised" by an ended
    // process, on a region full of garbage, then a second load on a region of
    // its own.
    Bytes abandoned{0, kAttachAgain, kVersionNt61, kAttachAbandoned};
    meet_it(abandoned);
    save(dir, "seed-abandoned-initialiser", abandoned);
    Bytes alone{1, kAttachAgain, kVersion9x40, kAttachUnmapped};
    meet_it(alone);
    save(dir, "seed-unmapped-9x", alone);
    // The whole region zero-filled under this process's channels.
    core::SharedState zero{};
    Bytes wiped{0};
    write_image(wiped, zero, 0, sizeof(core::SharedState));
    meet_it(wiped);
    save(dir, "seed-wiped", wiped);
    // The serial channel's slot given to a process that has ended, then an
    // open that reclaims and takes free slots.
    save(dir, "seed-own-slot-owner-rewritten", Bytes{0, kWriteSlot, 0, kSlotOwner, kOwnerDead, 0, kOpenName, 5, 0});
    // The platform class rewritten under the port channel, both ways, then a
    // byte written through it.
    save(dir, "seed-platform-kind-rewritten-library",
         Bytes{1, kWriteHeader, kHeaderPlatformKind, core::kPlatformNt, 0, 0, 0, kRawCall, 1, 2, 1, 0});
    save(dir, "seed-platform-kind-rewritten-driver",
         Bytes{0, kWriteHeader, kHeaderPlatformKind, core::kPlatform9x40, 0, 0, 0, kRawCall, 1, 2, 1, 0});
    // The call recorder switched on by a writer, with a lease that lasts and
    // ring indices anywhere, then every kind of call.
    Bytes traced{0,    kWriteHeader, kHeaderTraceLease,     0xFF, 0xFF, 0xFF,
                 0x7F, kWriteHeader, kHeaderTraceHead,      0xFD, 0xFF, 0xFF,
                 0xFF, kWriteHeader, kHeaderTraceRecording, 1,    0,    0,
                 0};
    meet_it(traced);
    save(dir, "seed-recording-switched-on", traced);
    // A share count nobody holds on the port channel.
    save(dir, "seed-own-share-count-written", Bytes{0, kWriteSlot, 2, kSlotShareCount, 0xFF});
    return 0;
}
