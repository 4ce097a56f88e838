// local_channels.h - what this process alone knows of the channels it opened.
#ifndef ZEVR_CORE_LOCAL_CHANNELS_H
#define ZEVR_CORE_LOCAL_CHANNELS_H

#include <stdint.h>

#include "core/channel_kind.h"
#include "platform/platform.h"

namespace zevr {
namespace core {

struct LocalChannel {
    int32_t kind;                     // kFree unless this process opened the slot
    platform::Handle handle;          // device or file handle; the library's module on the library route
    platform::Handle portLibrary;     // port access library (library route only)
    platform::PortEntry portIoEntry;  // its request entry (library route only)
    // Port-driver channel: its open plus the shares not yet closed; 0 for any
    // other kind and once the last holder has let go. Sharing and closing
    // change it by compare-and-swap, so the two can never both decide. It
    // lives here, not in the region, since every holder is of this process.
    uint32_t holders;
};

// This process's entries, one per channel number (shared_state.cpp).
extern LocalChannel g_localChannels[kChannelCount];

// The entry for an in-range channel number. A slot that another process
// opened reads as kFree here. Inline: every export looks it up on every call.
inline LocalChannel& local_channel(int32_t channel) { return g_localChannels[channel]; }
// Reads the kind as published by the open that filled the entry.
inline int32_t local_kind(const LocalChannel& entry) { return __atomic_load_n(&entry.kind, __ATOMIC_ACQUIRE); }
// True while this process holds the channel: its number is not to be taken,
// reclaimed or overwritten, whatever the region says of the slot.
inline bool held_here(int32_t channel) { return local_kind(local_channel(channel)) != kFree; }
void publish_local_channel(int32_t channel, const LocalChannel& entry);
void forget_local_channel(int32_t channel);
void forget_all_local_channels();

}  // namespace core
}  // namespace zevr

#endif
