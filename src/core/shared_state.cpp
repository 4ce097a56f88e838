// shared_state.cpp - the region in use and this process's channel table.
#include "core/shared_state.h"

#include "core/local_channels.h"
#include "core/shared_state_init.h"
#include "platform/crash_point.h"
#include "trace/trace_hook.h"

namespace zevr {
namespace core {

namespace {

// A region of this process alone: for good when the shared mapping cannot be
// had, and after unload. Zero-filled in the image (the trace ring would add a
// hundred kilobytes to it); whoever turns to it writes its initial contents.
alignas(8) SharedState g_privateRegion;

SharedState* g_region = &g_privateRegion;

}  // namespace

LocalChannel g_localChannels[kChannelCount] = {
#define ZEVR_FREE_LOCAL \
    { kFree, 0, 0, nullptr, 0 }
#define ZEVR_FREE_LOCAL10                                                                                 \
    ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL, \
        ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL, ZEVR_FREE_LOCAL
    ZEVR_FREE_LOCAL10, ZEVR_FREE_LOCAL10, ZEVR_FREE_LOCAL10, ZEVR_FREE_LOCAL10, ZEVR_FREE_LOCAL10,
#undef ZEVR_FREE_LOCAL10
#undef ZEVR_FREE_LOCAL
};

// Switched by an open that joins while other threads may run exports.
SharedState& shared() { return *__atomic_load_n(&g_region, __ATOMIC_ACQUIRE); }

SharedState* private_region() { return &g_privateRegion; }

void use_region(SharedState* region) {
    if (!region) write_initial_state(g_privateRegion);
    SharedState* const next = region ? region : &g_privateRegion;
    __atomic_store_n(&g_region, next, __ATOMIC_RELEASE);
    trace::use_switch(&next->trace.recording);
}

void publish_local_channel(int32_t channel, const LocalChannel& entry) {
    LocalChannel& local = g_localChannels[channel];
    local.handle = entry.handle;
    local.portLibrary = entry.portLibrary;
    local.portIoEntry = entry.portIoEntry;
    // The kind before the holder count: a thread that sees the kind sees the
    // handle too, and a sharing open of another thread, which counts itself
    // in only where it finds a holder, finds the channel whole. Counted in
    // before the kind, it would return a number every call refuses, and its
    // close would refuse it too and leave its count in: the port held for good.
    __atomic_store_n(&local.kind, entry.kind, __ATOMIC_RELEASE);
    ZEVR_CRASH_POINT(LocalChannelPublishing);
    __atomic_store_n(&local.holders, entry.kind == kPortDriver ? 1u : 0u, __ATOMIC_RELEASE);
}

void forget_local_channel(int32_t channel) {
    LocalChannel& local = g_localChannels[channel];
    __atomic_store_n(&local.kind, static_cast<int32_t>(kFree), __ATOMIC_RELEASE);
    local.handle = 0;
    local.portLibrary = 0;
    local.portIoEntry = nullptr;
    __atomic_store_n(&local.holders, 0u, __ATOMIC_RELAXED);
}

void forget_all_local_channels() {
    for (int32_t channel = 0; channel < kChannelCount; ++channel) forget_local_channel(channel);
}

}  // namespace core
}  // namespace zevr
