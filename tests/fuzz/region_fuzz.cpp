// region_fuzz.cpp - the shared region as an adversary. Any process of the
// session can write the region, so its bytes are input: the fuzzer's bytes are
// written over it (raw, or field by field through shared_state.h) between
// exports on every kind of channel, while this process keeps the channels it
// opened at the start.
//
// Checked after every operation: every result is one the tables allow; a
// channel this process does not hold answers as not open, whatever the region
// says; the channels it holds stay its own, with their own handles; every
// handle and library load open belongs to one of them, and no call is made on
// a handle that is not open; a refused read leaves the caller's buffer alone,
// and what the region may pass to a caller (the identification, the USB
// time-out) arrives as the region holds it, within the caller's room. At the
// end every channel closes with as many closes as it was opened, and nothing
// is left open.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "core/local_channels.h"
#include "core/process_attach.h"
#include "core/shared_state.h"
#include "core/shared_state_init.h"
#include "fuzz_world.h"
#include "region_ops.h"
#include "standin/stand_in.h"
#include "zevrlink.h"

namespace {

using namespace zevr_fuzz;
namespace standin = zevr::standin;
namespace core = zevr::core;

constexpr int kMaxOperations = 128;

// This process's view: how many opens of each channel it has not closed, and
// the kind each was opened as.
struct Holdings {
    int holders[core::kChannelCount];
    int32_t kind[core::kChannelCount];
    int32_t own[kOwnChannelCount];
};

int32_t kind_of_name(const char* name) {
    if (strncmp(name, "serial-", 7) == 0) return core::kSerial;
    if (strcmp(name, "tovparallel") == 0) return core::kPortDriver;
    if (strncmp(name, "parallel-", 9) == 0) return core::kLptFile;
    if (strncmp(name, "wexusb-", 7) == 0) return core::kUsbReserved;
    return core::kUsbPipe;
}

bool held(const Holdings& h, int32_t channel) {
    return channel >= 0 && channel < core::kChannelCount && h.holders[channel] > 0;
}

int32_t pick_channel(FuzzInput& in, const Holdings& h) {
    const uint8_t pick = in.u8();
    if (pick < 0x80) return h.own[pick % kOwnChannelCount];
    if (pick == 0xFE) return INT32_MAX;
    if (pick == 0xFF) return INT32_MIN;
    if (pick < 0xC0) return static_cast<int32_t>(pick % 64) - 7;
    return pick % core::kChannelCount;
}

uint32_t owner_id(FuzzInput& in) {
    switch (in.u8() % kOwnerPickCount) {
    case kOwnerSelf: return core::self().id;
    case kOwnerLive: return kLiveOwnerId;
    case kOwnerDead: return kDeadOwnerId;
    default: return in.u32();
    }
}

// ---- region writes --------------------------------------------------------------

void write_bytes(FuzzInput& in) {
    uint8_t* region = reinterpret_cast<uint8_t*>(&core::shared());
    const size_t offset = in.u16() % sizeof(core::SharedState);
    const size_t length = std::min<size_t>(in.u16(), sizeof(core::SharedState) - offset);
    const std::vector<uint8_t> bytes = in.bytes(length);
    copy_bytes(region + offset, bytes);
}

void write_slot(FuzzInput& in) {
    core::SharedSlot& slot = core::shared().channels[in.u8() % core::kChannelCount];
    const uint64_t claim = core::load_claim(slot);
    switch (in.u8() % kSlotFieldCount) {
    case kSlotKind: {
        const int32_t kind = static_cast<int32_t>(in.u8() % 8) - 2;  // opening .. beyond the last kind
        core::store_claim(slot, core::make_claim(kind, core::claim_owner(claim), core::claim_tag(claim)));
        break;
    }
    case kSlotOwner: {
        const uint32_t id = owner_id(in);
        // The owner's own tag, none (a start time not known), or any other.
        const uint8_t pick = in.u8();
        const uint32_t ownTag = id == core::self().id ? core::self_tag() : kOwnerTag;
        const uint32_t tag = pick == 0 ? ownTag : pick == 1 ? 0 : in.u32();
        core::store_claim(slot, core::make_claim(core::claim_kind(claim), id, tag));
        break;
    }
    case kSlotStartTime: {
        const uint8_t pick = in.u8();
        slot.ownerStartTime = pick == 0 ? core::self().startTime : pick == 1 ? 0 : in.u32() | uint64_t{in.u32()} << 32;
        break;
    }
    case kSlotShareCount: {
        const uint8_t pick = in.u8();
        slot.shareCount = pick < 4 ? pick : pick == 0xFF ? 0xFFFFFFFFu : in.u32();
        break;
    }
    case kSlotPath: {
        char path[core::kDevicePathSize] = {};
        const std::vector<uint8_t> bytes = in.bytes(in.u8() % (core::kDevicePathSize + 1));
        copy_bytes(reinterpret_cast<uint8_t*>(path), bytes);
        core::store_path(slot, path);
        break;
    }
    default: core::store_claim(slot, in.u32() | uint64_t{in.u32()} << 32); break;
    }
}

void write_header(FuzzInput& in) {
    core::SharedState& region = core::shared();
    const uint8_t field = in.u8() % kHeaderFieldCount;
    const uint32_t value = in.u32();
    switch (field) {
    case kHeaderInitState: region.initClaim = value | uint64_t{value} << 32; break;
    case kHeaderLayoutVersion: region.layoutVersion = value; break;
    case kHeaderPlatformKind: region.platformKind = static_cast<int32_t>(value); break;
    case kHeaderSequence: region.sequence = value; break;
    case kHeaderUsbTimeout: region.usbTimeoutMs = value; break;
    case kHeaderAttachCount: region.attachCount = static_cast<int32_t>(value); break;
    case kHeaderTraceRecording: region.trace.recording = value; break;
    case kHeaderTraceLease: region.trace.leaseUntil = uint64_t{value} << 32; break;
    case kHeaderTraceHead: region.trace.head = value; break;
    default: region.trace.tail = value; break;
    }
}

// ---- exports ----------------------------------------------------------------------

void open_name(FuzzInput& in, Holdings& h) {
    const char* name = kRegionNames[in.u8() % kRegionNameCount];
    const uint8_t options = in.u8();
    uint32_t error = 0xDEADBEEF;
    // A process on a table of its own joins the shared one first, or opens nothing.
    const bool joined = &core::shared() != core::private_region();
    const int32_t result = ZEVORCommOpen(name, &options, &error);
    const bool refused = result == ZEVR_ERR_NO_SLOT || result == ZEVR_ERR_BUSY || result == ZEVR_ERR_OPEN ||
                         result == ZEVR_ERR_CLAIM || (!joined && result == ZEVR_ERR_NO_SHARED_TABLE);
    check(refused || (result >= 0 && result < core::kChannelCount), "open result", result);
    check((result == ZEVR_ERR_OPEN || result == ZEVR_ERR_CLAIM || result == ZEVR_ERR_NO_SHARED_TABLE) == (error != 0),
          "open error-out", result, error);
    check(result < 0 || &core::shared() != core::private_region(), "a channel on a table of its own", result);
    if (result < 0) return;
    const int32_t kind = kind_of_name(name);
    if (h.holders[result] > 0) {
        // Only a share of the port channel this process holds gives a held channel.
        check(kind == core::kPortDriver && h.kind[result] == kind && (options & ZEVR_OPEN_SHARE),
              "an open gave a channel this process holds", result);
    } else {
        h.kind[result] = kind;
    }
    ++h.holders[result];
}

void close_channel(FuzzInput& in, Holdings& h) {
    const int32_t channel = pick_channel(in, h);
    uint32_t error = 0xDEADBEEF;
    const int32_t result = ZEVORCommClose(channel, nullptr, &error);
    if (!held(h, channel)) {
        check(result == ZEVR_ERR_CHANNEL && error == 0, "close of a channel not held", result, channel);
        return;
    }
    check(result == ZEVR_OK && error == 0, "close of a held channel", result, channel);
    --h.holders[channel];
}

// The result a call on a channel this process does not hold must give (the
// region cannot make it usable here): -1 for a number out of range, else the
// refusal of a slot with no open channel.
void check_not_held(int32_t result, int32_t refusal, const char* what, int32_t channel) {
    const bool inRange = channel >= 0 && channel < core::kChannelCount;
    check(result == (inRange ? refusal : ZEVR_ERR_CHANNEL), what, result, channel);
}

void raw_call(FuzzInput& in, const Holdings& h) {
    const uint8_t which = in.u8() % 4;
    const int32_t channel = pick_channel(in, h);
    const uint32_t length = in.u8();
    const uint8_t second = in.u8();
    Block buffer(length, second == 0xFF);
    if (buffer.data) memset(buffer.data, 0xA5, length);
    int32_t request = second % 4;
    const uint16_t port = second;
    uint32_t error = 0xDEADBEEF;
    int32_t result = 0;
    switch (which) {
    case 0: result = ZEVORCommWriteCommand(channel, &request, buffer.data, length, &error); break;
    case 1: result = ZEVORCommWriteData(channel, &port, buffer.data, length, &error); break;
    case 2: result = ZEVORCommReadData(channel, &port, buffer.data, length, &error); break;
    default: result = ZEVORCommReadStatus(channel, nullptr, buffer.data, length, &error); break;
    }
    if (!held(h, channel)) return check_not_held(result, ZEVR_ERR_CHANNEL, "raw call on a channel not held", channel);
    const int32_t kind = h.kind[channel];
    if (kind == core::kPortDriver) return;  // any value is a port result
    if (kind == core::kLptFile) return check(result == ZEVR_ERR_CHANNEL, "raw call on LPT", result);
    if (kind == core::kUsbReserved) return check(result == ZEVR_ERR_NOT_OFFERED, "raw call on reserved USB", result);
    const bool failure =
        result == ZEVR_ERR_NULL_POINTER || (result <= ZEVR_ERR_COMMAND_WRITE && result >= ZEVR_ERR_STATUS_READ);
    check(failure || (result >= 0 && result <= static_cast<int32_t>(std::max<uint32_t>(length, 1))), "raw result",
          result, length);
    if (result < 0 && buffer.data)
        for (uint32_t i = 0; i < length; ++i) check(buffer.data[i] == 0xA5, "a failed call wrote the buffer", i);
}

void block_call(FuzzInput& in, const Holdings& h) {
    const uint8_t which = in.u8() % 4;
    const int32_t channel = pick_channel(in, h);
    const uint32_t length = in.u16() % 4096;
    int32_t statusLength = static_cast<int32_t>(in.u8() % 12) - 2;
    Block buffer(length, false);
    memset(buffer.data, 0x5A, length);
    Block status(static_cast<size_t>(std::min(std::max(statusLength, 0), 8)), false);
    uint32_t value = 0;
    uint32_t error = 0;
    int32_t result = 0;
    switch (which) {
    case 0:
        result = ZEVORCommSendData(channel, nullptr, buffer.data, length, 0, 1, status.data, &statusLength, &error);
        break;
    case 1:
        result = ZEVORCommReceiveData(channel, nullptr, buffer.data, length, 0, 1, status.data, &statusLength, &error);
        break;
    case 2: result = ZEVORCommSendControl(channel, 0, &value, nullptr, status.data, &statusLength, &error); break;
    default: result = ZEVORCommResetTransportChannel(channel, nullptr, &error); break;
    }
    if (!held(h, channel))
        return check_not_held(result, ZEVR_ERR_NAME_OR_KIND, "block call on a channel not held", channel);
    const int32_t kind = h.kind[channel];
    if (kind == core::kUsbReserved) return check(result == ZEVR_ERR_NOT_OFFERED, "block call on reserved USB", result);
    if (kind == core::kPortDriver || kind == core::kLptFile)
        return check(result == ZEVR_ERR_NAME_OR_KIND, "block call on a kind without blocks", result);
    if (kind == core::kUsbPipe) {
        // The tool answers every block here: nothing in the region can make one fail.
        if (which == 0)
            check(result == static_cast<int32_t>(length), "USB send", result, length);
        else if (which == 1)
            check(result >= 0 && result <= static_cast<int32_t>(length), "USB receive", result, length);
        else
            check(result == ZEVR_OK, "USB control or reset", result);
        return;
    }
    check(result >= ZEVR_ERR_NULL_POINTER && result <= static_cast<int32_t>(length), "serial block call", result);
}

void config_call(FuzzInput& in, const Holdings& h) {
    const uint8_t which = in.u8() % 3;
    const int32_t channel = pick_channel(in, h);
    if (which == 2) {  // the identification: the region's text, within the caller's room
        const int32_t room = static_cast<int32_t>(in.u8() % 48) - 4;
        Block text(static_cast<size_t>(std::max(room, 0)), false);
        int32_t count = room;
        check(ZEVORCommInfo(reinterpret_cast<char*>(text.data), &count) == ZEVR_OK, "info");
        check(count == room || (count >= 1 && count < room && count <= 40), "info count", count, room);
        // The region's text, whose last byte is always a zero, whatever the region holds.
        char expected[core::kIdentificationSize];
        memcpy(expected, core::shared().identification, sizeof(expected));
        expected[sizeof(expected) - 1] = '\0';
        if (count > 0) check(memcmp(text.data, expected, static_cast<size_t>(count)) == 0, "info text");
        return;
    }
    uint8_t record[sizeof(ZevrSerialConfigRecord)] = {};
    const uint32_t timeout = in.u32();
    memcpy(record, &timeout, 4);
    const uint32_t regionTimeout = core::shared().usbTimeoutMs;
    uint32_t error = 0;
    const int32_t result = which == 1 ? ZEVORCommSetConfig(channel, nullptr, record, nullptr, &error)
                                      : ZEVORCommGetConfig(channel, nullptr, record, nullptr, &error);
    if (!held(h, channel))
        return check_not_held(result, ZEVR_ERR_CHANNEL, "configuration of a channel not held", channel);
    switch (h.kind[channel]) {
    case core::kUsbPipe: {
        check(result == ZEVR_USB_TIMEOUT_SIZE, "USB configuration", result);
        uint32_t seen;
        memcpy(&seen, record, 4);
        if (which == 0)
            check(seen == regionTimeout, "USB time-out read", seen, regionTimeout);
        else
            check(core::shared().usbTimeoutMs == timeout, "USB time-out written", timeout);
        return;
    }
    case core::kSerial:
        if (which == 1)
            check(result == ZEVR_SERIAL_CONFIG_SIZE, "serial configuration written", result);
        else
            check(result == 20 + static_cast<int32_t>(sizeof(ZevrCommConfig)), "serial configuration read", result);
        return;
    case core::kUsbReserved: return check(result == ZEVR_ERR_NOT_OFFERED, "reserved USB configuration", result);
    case core::kLptFile: return check(result == ZEVR_ERR_CHANNEL, "LPT configuration", result);
    default: return;  // a port result
    }
}

// ---- attaching again --------------------------------------------------------------

void open_own_channels(Holdings& h) {
    for (int i = 0; i < kOwnChannelCount; ++i) {
        const int32_t channel = ZEVORCommOpen(kRegionNames[i], nullptr, nullptr);
        h.own[i] = channel;
        if (channel < 0) continue;
        check(h.holders[channel] == 0, "an own open gave a held channel", channel);
        h.holders[channel] = 1;
        h.kind[channel] = kind_of_name(kRegionNames[i]);
    }
}

void close_everything(Holdings& h);

// A load of the library in a process whose system reports the version picked,
// on the region as the writer left it (but never "being initialised" by a
// live process, which would only make the load wait), or with no mapping to
// be had (the process then joins at its first open).
void attach(FuzzInput& in, Holdings& h) {
    const uint8_t version = in.u8() % kVersionPickCount;
    const uint8_t how = in.u8();
    close_everything(h);
    core::SharedState& region = shared_region();
    region.initClaim = how & kAttachFresh ? 0 : core::make_claim(core::kRegionReady, kLiveOwnerId, kOwnerTag);
    if (how & kAttachAbandoned) region.initClaim = core::make_claim(core::kRegionInitialising, kDeadOwnerId, kOwnerTag);
    switch (version) {
    case kVersionNt61: standin::set_version(2, 6, 1); break;
    case kVersionNt4: standin::set_version(2, 4, 0); break;
    case kVersion9x40: standin::set_version(1, 4, 0); break;
    case kVersion9x410: standin::set_version(1, 4, 10); break;
    default: standin::fail_version(); break;
    }
    standin::clear_faults();  // the liveness faults of this input, so that the mapping's can be set
    const bool unmapped =
        (how & kAttachUnmapped) && standin::fail(standin::Call::MapSharedRegion, standin::kErrorNotEnoughMemory) >= 0;
    core::process_detach();
    core::process_attach(0x400000);
    standin::clear_faults();
    attach_changed();
    check(unmapped == (&core::shared() == core::private_region()), "the mapping failed or held against the fault");
    check(unmapped || core::claim_kind(core::load_init_claim(core::shared())) == core::kRegionReady,
          "attached to a region that is not ready");
    if (how & (kAttachFresh | kAttachAbandoned) || unmapped)
        check(memcmp(core::shared().identification, ZEVR_IDENTIFICATION, sizeof(ZEVR_IDENTIFICATION)) == 0,
              "an initialised region without the identification");
    open_own_channels(h);
}

// ---- the checks after every operation and at the end --------------------------------

void check_holdings(const Holdings& h, int operation) {
    for (int32_t channel = 0; channel < core::kChannelCount; ++channel) {
        const core::LocalChannel& local = core::local_channel(channel);
        const int32_t kind = core::local_kind(local);
        if (h.holders[channel] > 0) {
            if (kind != h.kind[channel] || local.handle == 0)
                fprintf(stderr, "after operation %d: channel %d is kind %d here, opened as %d\n", operation, channel,
                        kind, h.kind[channel]);
            check(kind == h.kind[channel] && local.handle != 0, "a channel of this process changed under it", channel);
        } else {
            check(kind == core::kFree, "a channel this process does not hold is held here", channel, kind);
        }
    }
    const char* problem = audit_problem(false);
    if (problem) fprintf(stderr, "after operation %d: %s\n", operation, problem);
    check(!problem, "handle or library not accounted for");
}

// A serial channel this process holds still writes to its own line.
void check_serial_line(const Holdings& h, standin::SerialLine* line) {
    for (int32_t channel = 0; channel < core::kChannelCount; ++channel) {
        if (h.holders[channel] == 0 || h.kind[channel] != core::kSerial) continue;
        standin::clear_peer_received(line);
        const uint8_t bytes[4] = {'z', 'e', 'v', 'r'};
        const int32_t result = ZEVORCommWriteData(channel, nullptr, bytes, sizeof(bytes), nullptr);
        check(result == 4 && standin::peer_received(line).size() == 4, "the serial channel lost its line", result);
    }
}

void close_everything(Holdings& h) {
    for (int& own : h.own) own = -1;
    for (int32_t channel = 0; channel < core::kChannelCount; ++channel) {
        for (; h.holders[channel] > 0; --h.holders[channel])
            check(ZEVORCommClose(channel, nullptr, nullptr) == ZEVR_OK, "close at the end", channel);
        check(ZEVORCommClose(channel, nullptr, nullptr) == ZEVR_ERR_CHANNEL, "a channel outlived its closes", channel);
    }
    const char* problem = audit_problem(false);
    if (problem) fprintf(stderr, "at the end: %s\n", problem);
    check(!problem, "something was left open");
}

// The region as a first attach leaves it.
void start_region(bool libraryRoute) {
    core::SharedState& region = core::shared();
    core::write_initial_state(region);
    region.initClaim = core::own_claim(core::kRegionReady);
    region.attachCount = 1;
    region.platformKind = libraryRoute ? core::kPlatform9x40 : core::kPlatformNt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool libraryRoute = in.u8() & 1;
    WorldShape shape;
    shape.secondToolPath = zevr_test::kSecondUsbToolPath;
    shape.extraLpts = 1;
    const World world = fresh_world(libraryRoute ? zevr_rel::Route::Library : zevr_rel::Route::Driver, shape);
    start_region(libraryRoute);
    standin::mark_process_alive(kLiveOwnerId, kOwnerStartTime, true);
    standin::mark_process_alive(kDeadOwnerId, kOwnerStartTime, false);

    Holdings h{};
    open_own_channels(h);
    for (int i = 0; i < kOwnChannelCount; ++i) check(h.own[i] == i, "own open", i, h.own[i]);
    bool attached = false;
    for (int operation = 0; operation < kMaxOperations && !in.done(); ++operation) {
        switch (in.u8() % kOpCount) {
        case kWriteBytes: write_bytes(in); break;
        case kWriteSlot: write_slot(in); break;
        case kWriteHeader: write_header(in); break;
        case kOpenName: open_name(in, h); break;
        case kCloseChannel: close_channel(in, h); break;
        case kRawCall: raw_call(in, h); break;
        case kBlockCall: block_call(in, h); break;
        case kConfigCall: config_call(in, h); break;
        case kAttachAgain:
            // Once per input: a load costs more than all the other operations.
            if (!attached) attach(in, h);
            attached = true;
            break;
        default: standin::fail(standin::Call::ProcessAlive, standin::kErrorAccessDenied, 1u + in.u8() % 4); break;
        }
        check_holdings(h, operation);
    }
    check_serial_line(h, world.devices.line);
    close_everything(h);
    return 0;
}
