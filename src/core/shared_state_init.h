// shared_state_init.h - the initial contents of the shared region, and the
// switch between the shared mapping and this process's own region.
#ifndef ZEVR_CORE_SHARED_STATE_INIT_H
#define ZEVR_CORE_SHARED_STATE_INIT_H

#include <string.h>

#include "core/shared_state.h"
#include "zevrlink.h"

namespace zevr {
namespace core {

constexpr SharedSlot free_slot() { return SharedSlot{kFreeClaim, 0, 0, 0, {}}; }

// Writes the initial contents of a region in place: the region is far too
// large (its trace ring) to build on a stack or to carry in the image.
inline void write_initial_state(SharedState& state) {
    memset(&state, 0, sizeof(state));
    state.layoutVersion = kLayoutVersion;
    memcpy(state.identification, ZEVR_IDENTIFICATION, sizeof(ZEVR_IDENTIFICATION));
    for (SharedSlot& slot : state.channels) slot = free_slot();
    state.platformKind = kPlatform9xOther;
    state.sequence = 0;
    state.usbTimeoutMs = kDefaultUsbTimeoutMs;
}

SharedState* private_region();
// Points shared() at region, or back at the private region (with the initial
// contents written afresh) when null.
void use_region(SharedState* region);

}  // namespace core
}  // namespace zevr

#endif
