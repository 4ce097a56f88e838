// local_channels.h - what this process alone knows of the channels it opened.
#ifndef ZEVR_CORE_LOCAL_CHANNELS_H
#define ZEVR_CORE_LOCAL_CHANNELS_H

#include <stdint.h>

#include "core/channel_kind.h"
#include "platform/platform.h"

namespace zevr {
namespace core {

struct LocalChannel {
    int32_t kind;                    // kFree unless this process opened the slot
    platform::Handle handle;         // device or file handle; the library's module on the library route
    platform::Handle portLibrary;    // port access library (library route only)
    platform::PortEntry portIoEntry; // its request entry (library route only)
};

// This process's entries, one per channel number (shared_state.cpp).
extern LocalChannel g_localChannels[kChannelCount];

// The entry for an in-range channel number. A slot that another process
// opened reads as kFree here. Inline: every export looks it up on every call.
inline LocalChannel& local_channel(int32_t channel) { return g_localChannels[channel]; }
// Reads the kind as published by the open that filled the entry.
inline int32_t local_kind(const LocalChannel& entry) { return __atomic_load_n(&entry.kind, __ATOMIC_ACQUIRE); }
void publish_local_channel(int32_t channel, const LocalChannel& entry);
void forget_local_channel(int32_t channel);
void forget_all_local_channels();

}  // namespace core
}  // namespace zevr

#endif
