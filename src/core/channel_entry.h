// channel_entry.h - the first step of every export that takes a channel
// number: the error-out value cleared, the number checked, this process's
// entry found and its kind read once. The export then switches on that kind
// alone, so a close and reopen meanwhile cannot send it down two paths.
#ifndef ZEVR_CORE_CHANNEL_ENTRY_H
#define ZEVR_CORE_CHANNEL_ENTRY_H

#include <stdint.h>

#include "core/channel_kind.h"
#include "core/local_channels.h"
#include "core/result_codes.h"

namespace zevr {
namespace core {

struct ChannelEntry {
    const LocalChannel* local;  // null for kNoSuchChannel
    int32_t kind;               // kNoSuchChannel, kFree (not open here) or the kind opened
};

// Inline: every export, and every raw step of a chunk, starts here.
inline ChannelEntry channel_entry(int32_t channel, uint32_t* errorOut) {
    clear_error_out(errorOut);
    if (!channel_in_range(channel)) return ChannelEntry{nullptr, kNoSuchChannel};
    const LocalChannel& local = local_channel(channel);
    return ChannelEntry{&local, local_kind(local)};
}

}  // namespace core
}  // namespace zevr

#endif
