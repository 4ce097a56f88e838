// region_snapshot.cpp - reading the shared region without tearing: a slot is
// taken as read only when two readings of it, one after the other, agree.
#include "region_snapshot.h"

#include <stdio.h>
#include <string.h>

namespace cli {

namespace {

using zevr::core::SharedSlot;
using zevr::core::SharedState;

// Limits how often one slot is read again, so a slot that keeps changing cannot hold up the
// snapshot.
constexpr int kSlotReadings = 50;

// Each load is atomic for one field only. Fields loaded one after another can still come from
// different moments, which is why slots are read repeatedly.
template <typename T>
T load(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}

struct SlotWords {
    uint64_t claim;
    uint64_t startTime;
    uint32_t shareCount;
    char path[zevr::core::kDevicePathSize];

    bool operator==(const SlotWords& other) const {
        // The whole path buffer is compared, including bytes after the terminator, so any
        // difference there also counts as a change.
        return claim == other.claim && startTime == other.startTime && shareCount == other.shareCount &&
               memcmp(path, other.path, sizeof path) == 0;
    }
};

// A writer may change the slot between these loads, so one result can mix old and new fields.
// take_snapshot() accepts it as settled only when the next reading is equal.
SlotWords read_slot(const SharedSlot& slot) {
    SlotWords words;
    words.claim = load(slot.claim);
    words.startTime = load(slot.ownerStartTime);
    words.shareCount = load(slot.shareCount);
    zevr::core::load_path(slot, words.path);
    return words;
}

}  // namespace

std::string printable_text(const char* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && bytes[i] != '\0'; ++i) {
        // Without the unsigned cast, a byte such as 0xE9 could become negative and print as
        // \xffffffe9, too long for the buffer below.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A backslash that would read as the start of an escape is escaped
        // itself; others stay, so that paths like \\.\usbqa-0 read as they are.
        const bool startsEscape = c == '\\' && i + 1 < size && bytes[i + 1] == 'x';
        if (c >= 0x20 && c < 0x7F && !startsEscape) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            // A newline becomes \x0a: four characters and the terminator, which fit in the buffer.
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

std::string kind_name(int32_t kind) {
    if (zevr::core::is_deciding(kind)) return "opening";
    switch (kind) {
    case zevr::core::kOpening: return "opening";
    case zevr::core::kResetting: return "resetting";
    case zevr::core::kSerial: return "Serial";
    case zevr::core::kUsbPipe: return "UsbPipe";
    case zevr::core::kPortDriver: return "PortDriver";
    case zevr::core::kLptFile: return "LptFile";
    case zevr::core::kUsbReserved: return "UsbReserved";
    default: return std::to_string(kind);
    }
}

RegionSnapshot take_snapshot(const SharedState& state, const std::function<void(int32_t channel)>& reread) {
    RegionSnapshot snapshot;
    snapshot.layoutVersion = load(state.layoutVersion);
    snapshot.initClaim = load(state.initClaim);
    snapshot.attachCount = load(state.attachCount);
    snapshot.platformKind = load(state.platformKind);
    snapshot.sequence = load(state.sequence);
    snapshot.usbTimeoutMs = load(state.usbTimeoutMs);
    char identification[zevr::core::kIdentificationSize];
    for (size_t i = 0; i < sizeof identification; ++i) identification[i] = load(state.identification[i]);
    snapshot.identification = printable_text(identification, sizeof identification);
    snapshot.tracerId = load(state.trace.tracerId);
    snapshot.recording = load(state.trace.recording);
    snapshot.leaseUntil = load(state.trace.leaseUntil);
    snapshot.traceDropped = load(state.trace.dropped);

    for (int32_t channel = 0; channel < zevr::core::kChannelCount; ++channel) {
        const SharedSlot& slot = state.channels[channel];
        SlotWords words = read_slot(slot);
        bool settled = false;
        for (int reading = 0; reading < kSlotReadings && !settled; ++reading) {
            if (reread) reread(channel);
            const SlotWords again = read_slot(slot);
            settled = again == words;
            words = again;
        }
        const int32_t kind = zevr::core::claim_kind(words.claim);
        if (kind == zevr::core::kFree) continue;
        snapshot.taken.push_back(SlotView{channel, kind, zevr::core::claim_owner(words.claim),
                                          zevr::core::claim_tag(words.claim), words.startTime, words.shareCount,
                                          printable_text(words.path, sizeof words.path), settled});
    }
    return snapshot;
}

}  // namespace cli
