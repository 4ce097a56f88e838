// process_attach.cpp - load and unload: map the shared region, initialise it
// once per system (taking over from an initialiser that died or is stuck),
// count attaches, decide this process's platform class.
#include "core/process_attach.h"

#include <string.h>

#include "core/local_channels.h"
#include "core/shared_state.h"
#include "core/shared_state_init.h"

namespace zevr {
namespace core {

namespace {

platform::ProcessIdentity g_self = {0, 0};
uint32_t g_selfTag = 0;
bool g_mapped = false;
// This process's own platform class: its port requests take the route it
// names, whatever the region says (any process may write that).
int32_t g_platformKind = kPlatform9xOther;

// Far longer than any initialiser that is still running takes, short enough
// that one stuck for good does not hang every later load for long.
constexpr uint32_t kInitWaitMs = 5000;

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
// token is the initState value this process won; false when another waiter
// took the work over from it meanwhile (it then waits like any other).
bool initialise(SharedState& state, platform::Handle module, uint32_t token) {
    __atomic_store_n(&state.initialiser, g_self.id, __ATOMIC_SEQ_CST);
    // Only the text, not a whole initial region built on the loader's stack.
    static_assert(sizeof(ZEVR_IDENTIFICATION) <= sizeof(state.identification), "identification fits");
    memset(state.identification, 0, sizeof(state.identification));
    memcpy(state.identification, ZEVR_IDENTIFICATION, sizeof(ZEVR_IDENTIFICATION));
    for (SharedSlot& slot : state.channels) {
        slot.shareCount = 0;
        store_claim(slot, kFreeClaim);
    }
    state.layoutVersion = kLayoutVersion;
    state.sequence = 0;
    state.usbTimeoutMs = kDefaultUsbTimeoutMs;
    state.platformKind = g_platformKind;
    state.ownerModule = static_cast<uint64_t>(module);
    __atomic_store_n(&state.attachCount, 1, __ATOMIC_SEQ_CST);
    return __atomic_compare_exchange_n(&state.initState, &token, kRegionReady, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

bool initialiser_ended(const SharedState& state) {
    const uint32_t id = __atomic_load_n(&state.initialiser, __ATOMIC_SEQ_CST);
    return id != 0 && id != g_self.id && !platform::process_alive(id, 0);
}

// Waits while the initialiser that holds token works. True when the region
// is ready; false when the initialiser has ended or the wait is over, or when
// another waiter has taken the work over (initState no longer token).
bool wait_for(const SharedState& state, uint32_t token) {
    const uint32_t started = platform::milliseconds_now();
    for (;;) {
        const uint32_t now = __atomic_load_n(&state.initState, __ATOMIC_ACQUIRE);
        if (now == kRegionReady) return true;
        if (now != token || initialiser_ended(state)) return false;
        if (platform::milliseconds_now() - started >= kInitWaitMs) return false;
        platform::yield_briefly();
    }
}

// A later attach: waits for the initial contents, and writes them itself,
// as a first attach would, when whoever was writing them is gone or stuck.
void join_region(SharedState& state, platform::Handle module) {
    for (;;) {
        const uint32_t token = __atomic_load_n(&state.initState, __ATOMIC_ACQUIRE);
        if (token == kRegionReady || wait_for(state, token)) break;
        // Taken over only from the initialiser waited for; the new value is
        // odd, so never Fresh or Ready, and still "being initialised" to others.
        uint32_t expected = token;
        const uint32_t next = (token | 1u) + 2;
        if (__atomic_compare_exchange_n(&state.initState, &expected, next, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            if (initialise(state, module, next)) return;
        }
        // Ready meanwhile, or another waiter took it over: look again.
    }
    __atomic_add_fetch(&state.attachCount, 1, __ATOMIC_SEQ_CST);
}

}  // namespace

const platform::ProcessIdentity& self() { return g_self; }

uint32_t self_tag() { return g_selfTag; }

uint64_t own_claim(int32_t kind) { return make_claim(kind, g_self.id, g_selfTag); }

int32_t process_platform_kind() { return g_platformKind; }

platform::PortRoute port_route() {
    return g_platformKind == kPlatform9x40 ? platform::PortRoute::Library : platform::PortRoute::Driver;
}

void process_attach(platform::Handle module) {
    g_self = platform::current_process();
    g_selfTag = platform::start_tag(g_self.startTime);
    g_platformKind = platform_kind_from_version();
    forget_all_local_channels();

    void* mapping = platform::map_shared_region(sizeof(SharedState));
    g_mapped = mapping != nullptr;
    SharedState& state = mapping ? *static_cast<SharedState*>(mapping) : *private_region();
    // Zero-filled as a new mapping starts: initialise() below writes the rest.
    if (!mapping) memset(private_region(), 0, sizeof(SharedState));
    use_region(&state);

    uint32_t expected = kRegionFresh;
    if (__atomic_compare_exchange_n(&state.initState, &expected, kRegionInitialising, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        if (initialise(state, module, kRegionInitialising)) return;
    }
    join_region(state, module);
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
