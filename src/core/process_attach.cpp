// process_attach.cpp - load and unload: map the shared region, initialise it
// once per system, count attaches, decide the platform class.
#include "core/process_attach.h"

#include <string.h>

#include "core/local_channels.h"
#include "core/shared_state.h"
#include "core/shared_state_init.h"

namespace zevr {
namespace core {

namespace {

platform::ProcessIdentity g_self = {0, 0};
bool g_mapped = false;

// About five seconds of millisecond waits: far longer than any initialiser
// that is still running takes, short enough that a process that died while
// initialising does not hang every later load for long.
constexpr int kInitWaitRounds = 5000;

int32_t platform_kind_from_version() {
    uint32_t platformId = 0, major = 0, minor = 0;
    if (!platform::get_version(&platformId, &major, &minor)) return kPlatform9xOther;
    if (platformId == 2) return major == 4 ? kPlatformNt4 : kPlatformNt;
    if (platformId == 1 && major == 4 && minor == 0) return kPlatform9x40;
    return kPlatform9xOther;
}

// Writes the initial contents over a region that has none yet. The
// identification, settings and counters are written as well as the slots,
// since a mapped region starts zero-filled rather than from the image.
void initialise(SharedState& state, platform::Handle module) {
    // Only the text, not a whole initial region built on the loader's stack.
    static_assert(sizeof(ZEVR_IDENTIFICATION) <= sizeof(state.identification), "identification fits");
    memset(state.identification, 0, sizeof(state.identification));
    memcpy(state.identification, ZEVR_IDENTIFICATION, sizeof(ZEVR_IDENTIFICATION));
    for (SharedSlot& slot : state.channels) {
        slot.shareCount = 0;
        store_claim(slot, make_claim(kFree, 0));
    }
    state.layoutVersion = kLayoutVersion;
    state.sequence = 0;
    state.usbTimeoutMs = kDefaultUsbTimeoutMs;
    state.platformKind = platform_kind_from_version();
    state.ownerModule = static_cast<uint64_t>(module);
    __atomic_store_n(&state.attachCount, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&state.initState, kRegionReady, __ATOMIC_RELEASE);
}

void wait_until_ready(const SharedState& state) {
    for (int round = 0; round < kInitWaitRounds; ++round) {
        if (__atomic_load_n(&state.initState, __ATOMIC_ACQUIRE) == kRegionReady) return;
        platform::yield_briefly();
    }
}

}  // namespace

const platform::ProcessIdentity& self() { return g_self; }

void process_attach(platform::Handle module) {
    g_self = platform::current_process();
    forget_all_local_channels();

    void* mapping = platform::map_shared_region(sizeof(SharedState));
    g_mapped = mapping != nullptr;
    SharedState& state = mapping ? *static_cast<SharedState*>(mapping) : *private_region();
    if (!mapping) *private_region() = initial_shared_state();
    use_region(&state);

    uint32_t expected = kRegionFresh;
    if (__atomic_compare_exchange_n(&state.initState, &expected, kRegionInitialising, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        initialise(state, module);
        return;
    }
    wait_until_ready(state);
    __atomic_add_fetch(&state.attachCount, 1, __ATOMIC_SEQ_CST);
}

void process_detach() {
    SharedState& state = shared();
    __atomic_sub_fetch(&state.attachCount, 1, __ATOMIC_SEQ_CST);
    if (g_mapped) {
        use_region(nullptr);
        platform::unmap_shared_region(&state, sizeof(SharedState));
        g_mapped = false;
    }
}

}  // namespace core
}  // namespace zevr
