// shared_state_init.h - the initial contents of the shared region, and the
// switch between the shared mapping and this process's own region.
#ifndef ZEVR_CORE_SHARED_STATE_INIT_H
#define ZEVR_CORE_SHARED_STATE_INIT_H

#include "core/shared_state.h"
#include "zevrlink.h"

namespace zevr {
namespace core {

constexpr SharedSlot free_slot() { return SharedSlot{make_claim(kFree, 0), 0, 0, 0, {}}; }

constexpr SharedState initial_shared_state() {
    SharedState state{};
    state.layoutVersion = kLayoutVersion;
    state.initState = kRegionFresh;
    const char text[] = ZEVR_IDENTIFICATION;
    for (size_t i = 0; i < sizeof(text); ++i) state.identification[i] = text[i];
    for (SharedSlot& slot : state.channels) slot = free_slot();
    state.platformKind = kPlatform9xOther;
    state.sequence = 0;
    state.usbTimeoutMs = kDefaultUsbTimeoutMs;
    return state;
}

SharedState* private_region();
// Points shared() at region, or back at the private region when null.
void use_region(SharedState* region);

}  // namespace core
}  // namespace zevr

#endif
