// region_ops.h - the operations of the hostile-region target's input, shared
// by the target and the program that writes its seed inputs.
//
// An input is a flags byte (bit 0: the port channel on the port access
// library's route) followed by operations, each an opcode byte and its
// arguments. Region writes go through the layout of shared_state.h.
#ifndef ZEVR_FUZZ_REGION_OPS_H
#define ZEVR_FUZZ_REGION_OPS_H

#include <stdint.h>

#include "platform/start_tag.h"

namespace zevr_fuzz {

enum RegionOp : uint8_t {
    kWriteBytes,    // offset u16, length u16, bytes: raw bytes over the region
    kWriteSlot,     // slot u8, field u8, value: one field of one slot
    kWriteHeader,   // field u8, value u32: a field outside the table
    kOpenName,      // name u8, options u8
    kCloseChannel,  // channel pick
    kRawCall,       // which u8, channel pick, length u8, second argument u8
    kBlockCall,     // which u8, channel pick, length u16, status length u8
    kConfigCall,    // which u8, channel pick
    kAttachAgain,   // version u8, how u8: every channel closed, the library detached and attached again (once)
    kFailLiveness,  // count u8: the next liveness checks of slot owners fail
    kOpCount
};

// Fields of kWriteSlot.
enum SlotField : uint8_t {
    kSlotKind,
    kSlotOwner,
    kSlotStartTime,
    kSlotShareCount,
    kSlotPath,
    kSlotClaim,
    kSlotFieldCount
};

// Owners a slot can be given (kSlotOwner's value byte): this process, one
// that lives, one that has ended, or any id (four more bytes); then its start
// tag (a byte: 0, the owner's own; 1, none; else any, four more bytes).
enum OwnerPick : uint8_t { kOwnerSelf, kOwnerLive, kOwnerDead, kOwnerAny, kOwnerPickCount };
constexpr uint32_t kLiveOwnerId = 0x7FFF0001u;
constexpr uint32_t kDeadOwnerId = 0x7FFF0002u;
// The start time of the live and the dead owner, and the tag their claims carry.
constexpr uint64_t kOwnerStartTime = 1;
constexpr uint32_t kOwnerTag = zevr::platform::start_tag(kOwnerStartTime);

// The versions kAttachAgain's system reports (its version byte); the last
// makes the version query fail.
enum VersionPick : uint8_t { kVersionNt61, kVersionNt4, kVersion9x40, kVersion9x410, kVersionFails, kVersionPickCount };
// kAttachAgain's how byte: bit 0, the region left "fresh" for the attach to
// initialise (else ready); bit 2, left "being initialised" by a process that
// has ended (the attach takes the work over); bit 1, the mapping fails (the
// library holds nothing until an open maps the region and joins it).
constexpr uint8_t kAttachFresh = 1, kAttachUnmapped = 2, kAttachAbandoned = 4;

// Fields of kWriteHeader.
enum HeaderField : uint8_t {
    kHeaderInitState,  // the value as both halves of the initClaim
    kHeaderLayoutVersion,
    kHeaderPlatformKind,
    kHeaderSequence,
    kHeaderUsbTimeout,
    kHeaderAttachCount,
    kHeaderTraceRecording,  // the call recorder's switch, its lease and ring indices
    kHeaderTraceLease,      // the value in the upper half: a lease that has not run out
    kHeaderTraceHead,
    kHeaderTraceTail,
    kHeaderFieldCount
};

// The names kOpenName picks from: a second use of each device this process
// holds from the start, and devices it does not hold.
constexpr const char* kRegionNames[] = {"serial-0",  "tovusb-0", "tovparallel", "parallel-0", "wexusb-0",
                                        "kalmusb-0", "serial-1", "parallel-1",  "rixusb-0",   "nepusb-0"};
constexpr int kRegionNameCount = sizeof(kRegionNames) / sizeof(kRegionNames[0]);
// The channels every input starts with, one of each kind, opened in this order.
constexpr int kOwnChannelCount = 5;

}  // namespace zevr_fuzz

#endif
