// region_snapshot.h - one consistent reading of the library's shared region,
// in plain values: every number as found, every text made printable. Nothing
// read from the region is trusted: the region can change, or be written by
// anything, while it is read.
#ifndef ZEVRLINK_CLI_REGION_SNAPSHOT_H
#define ZEVRLINK_CLI_REGION_SNAPSHOT_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "core/shared_state.h"

namespace cli {

struct SlotView {
    int32_t channel;
    int32_t kind;             // as found: maybe no kind the library knows
    uint32_t owner;           // process id
    uint32_t ownerTag;        // the start tag of the claim (0: unknown)
    uint64_t ownerStartTime;  // as the library records it (0: unknown); shown, never judged by
    uint32_t shareCount;
    std::string devicePath;  // printable; other bytes as \xNN
    bool settled;            // false when the slot kept changing while it was read
};

struct RegionSnapshot {
    uint32_t layoutVersion;
    uint64_t initClaim;  // as found: fresh (0), initialising or ready, and by whom
    int32_t attachCount;
    int32_t platformKind;
    uint32_t sequence;
    uint32_t usbTimeoutMs;
    std::string identification;
    std::vector<SlotView> taken;  // every slot that is not free, by channel number
    uint32_t tracerId;            // 0: no tracer
    uint32_t recording;
    uint64_t leaseUntil;  // in the recorder's ticks
    uint32_t traceDropped;
};

// reread(channel), when given, refreshes that slot of state before each
// reading after the first (state is then a copy, not the region itself).
RegionSnapshot take_snapshot(const zevr::core::SharedState& state,
                             const std::function<void(int32_t channel)>& reread = nullptr);

// "Serial", "UsbPipe", ... ; "opening" for a slot an open is filling or
// deciding on, "resetting" for a dead holder's USB slot held while its tool is
// reset; the number itself for anything else.
std::string kind_name(int32_t kind);
// Bytes up to the first zero (at most size), printable, others as \xNN; a
// backslash before an x is \x5c, so that \xNN always stands for one byte.
std::string printable_text(const char* bytes, size_t size);

}  // namespace cli

#endif
