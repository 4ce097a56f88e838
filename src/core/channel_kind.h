// channel_kind.h - the transport kind of a channel slot and the platform class.
#ifndef ZEVR_CORE_CHANNEL_KIND_H
#define ZEVR_CORE_CHANNEL_KIND_H

#include <stdint.h>

namespace zevr {
namespace core {

// Every kind a slot's claim stores, as X(name, value): the open kinds and the
// transitional ones. The deciding kinds (below) are derived from the open
// kinds. The protocol's model compares its own list with this one.
#define ZEVR_CLAIM_KINDS(X) \
    X(kResetting, -3)       \
    X(kOpening, -2)         \
    X(kFree, -1)            \
    X(kSerial, 0)           \
    X(kUsbPipe, 1)          \
    X(kPortDriver, 2)       \
    X(kLptFile, 3)          \
    X(kUsbReserved, 4)

// kResetting: a dead holder's USB slot, held while its tool is reset (never seen by callers)
// kOpening: taken by an open that has not decided its kind yet (never seen by callers)
// kUsbReserved: "wexusb-", a USB device that can only be opened and closed
enum ChannelKind : int32_t {
#define ZEVR_CLAIM_KIND_ENUMERATOR(name, value) name = value,
    ZEVR_CLAIM_KINDS(ZEVR_CLAIM_KIND_ENUMERATOR)
#undef ZEVR_CLAIM_KIND_ENUMERATOR
};

// An open that has stored its kind and device path and is still looking for
// another holder of that device reads kDeciding - kind (never seen by
// callers); it turns to the kind itself once it has found none.
constexpr int32_t kDeciding = -16;
constexpr int32_t deciding(int32_t kind) { return kDeciding - kind; }
constexpr bool is_deciding(int32_t slotKind) { return slotKind <= kDeciding && slotKind >= kDeciding - kUsbReserved; }

// What channel_entry() reports for a channel number outside the table
// (never stored in a slot or an entry).
constexpr int32_t kNoSuchChannel = -4;

// Platform class: 0 is the 9x family at version 4.0 exactly, where the
// parallel port is reached through the port access library; every other value
// uses the port driver.
enum PlatformKind : int32_t {
    kPlatform9x40 = 0,
    kPlatform9xOther = 1,
    kPlatformNt = 2,
    kPlatformNt4 = 3,
};

constexpr int32_t kChannelCount = 50;

inline bool channel_in_range(int32_t channel) { return channel >= 0 && channel < kChannelCount; }

}  // namespace core
}  // namespace zevr

#endif
