// process_attach.cpp - load and unload: map the shared region, join it
// (initialising it once per region, taking the work over from an initialiser
// that died), count the joined processes, decide this process's platform
// class; and the join again at an open of a process that could not join.
#include "core/process_attach.h"

#include <string.h>

#include "core/local_channels.h"
#include "core/shared_state.h"
#include "core/shared_state_init.h"
#include "platform/crash_point.h"

namespace zevr {
namespace core {

namespace {

platform::ProcessIdentity g_self = {0, 0};
uint32_t g_selfTag = 0;
platform::Handle g_module = 0;
// This process's own platform class: its port requests take the route it
// names, whatever the region says (any process may write that).
int32_t g_platformKind = kPlatform9xOther;

// The shared mapping, once had; kept while this process has the library
// loaded, joined or not.
SharedState* g_view = nullptr;

// Whether this process uses the shared table. Only a joined process holds
// channels; one thread at a time tries to join.
enum JoinState : uint32_t { kNotJoined, kJoining, kJoined };
uint32_t g_joinState = kNotJoined;
// Why the last join failed: the mapping's system error, or kErrorTimeout.
uint32_t g_joinError = 0;

// Far longer than any initialiser that runs takes, short enough that a load
// which finds one stalled (held by a debugger) does not hang for long.
constexpr uint32_t kInitWaitMs = 5000;
// At an open of a process that could not join: a short look again.
constexpr uint32_t kOpenWaitMs = 50;
constexpr uint32_t kErrorTimeout = 1460;  // ERROR_TIMEOUT: the initialiser runs and has not finished

int32_t platform_kind_from_version() {
    uint32_t platformId = 0, major = 0, minor = 0;
    if (!platform::get_version(&platformId, &major, &minor)) return kPlatform9xOther;
    if (platformId == 2) return major == 4 ? kPlatformNt4 : kPlatformNt;
    if (platformId == 1 && major == 4 && minor == 0) return kPlatform9x40;
    return kPlatform9xOther;
}

// Writes the initial contents over a region whose initClaim is this
// process's Initialising claim, then marks it ready. The identification,
// settings and counters are written as well as the slots, since a mapped
// region starts zero-filled rather than from the image. Nobody else writes
// them while the claim is ours: a waiter takes it over only from a process
// that has ended. False when the claim was not ours any more at the end
// (only a stray writer of the region can do that).
bool initialise(SharedState& state) {
    ZEVR_CRASH_POINT(RegionClaimed);
    // Only the text, not a whole initial region built on the loader's stack.
    static_assert(sizeof(ZEVR_IDENTIFICATION) <= sizeof(state.identification), "identification fits");
    memset(state.identification, 0, sizeof(state.identification));
    memcpy(state.identification, ZEVR_IDENTIFICATION, sizeof(ZEVR_IDENTIFICATION));
    for (SharedSlot& slot : state.channels) {
        slot.shareCount = 0;
        store_claim(slot, kFreeClaim);
    }
    ZEVR_CRASH_POINT(RegionHalfWritten);
    state.layoutVersion = kLayoutVersion;
    state.sequence = 0;
    state.usbTimeoutMs = kDefaultUsbTimeoutMs;
    state.platformKind = g_platformKind;
    state.ownerModule = static_cast<uint64_t>(g_module);
    __atomic_store_n(&state.attachCount, 1, __ATOMIC_SEQ_CST);
    ZEVR_CRASH_POINT(RegionWritten);
    return swap_init_claim(state, own_claim(kRegionInitialising), own_claim(kRegionReady));
}

// Whether the process that holds an Initialising claim has ended, so that
// its work may be taken over. A claim of this process's own id is an
// earlier process's (another tag), or this one's own left when its last
// initialisation lost its claim; either way nobody works on it.
bool initialiser_ended(uint64_t claim) {
    if (claim_owner(claim) == g_self.id) return true;
    return !platform::process_alive(claim_owner(claim), claim_tag(claim));
}

bool out_of_time(uint32_t started, uint32_t waitMs) { return platform::milliseconds_now() - started >= waitMs; }

// Waits while the process that holds the Initialising claim works, for as
// long as the wait that began at started may still last. True once the claim
// has changed (the region ready, or taken over) or its holder has ended;
// false when the wait is over first.
bool wait_for(const SharedState& state, uint64_t claim, uint32_t started, uint32_t waitMs) {
    for (;;) {
        if (out_of_time(started, waitMs)) return false;
        platform::yield_briefly();
        if (load_init_claim(state) != claim || initialiser_ended(claim)) return true;
    }
}

// The steps of a join: initialise a fresh region; wait while another process
// initialises it, and take the work over from one that has ended; count this
// process in once the region is ready. Waits at most waitMs for an
// initialiser that runs, and then gives up, never writing the region.
bool join_region(SharedState& state, uint32_t waitMs) {
    const uint32_t started = platform::milliseconds_now();
    for (;;) {
        const uint64_t claim = load_init_claim(state);
        // Ready, or anything but a claim a stray writer left: the region is in use.
        if (claim != 0 && claim_kind(claim) != kRegionInitialising) {
            __atomic_add_fetch(&state.attachCount, 1, __ATOMIC_SEQ_CST);
            return true;
        }
        // Fresh, or its initialiser has ended: of several processes only one
        // takes the claim, and initialises the region as a first attach does.
        if (claim == 0 || initialiser_ended(claim)) {
            if (swap_init_claim(state, claim, own_claim(kRegionInitialising)) && initialise(state)) return true;
            // Lost to another: look again (bounded, against a stray writer's churn).
            if (out_of_time(started, waitMs)) return false;
            continue;
        }
        if (!wait_for(state, claim, started, waitMs)) return false;
    }
}

// Maps the region if this process has none yet, and joins it.
bool join(uint32_t waitMs) {
    if (!g_view) {
        g_view = static_cast<SharedState*>(platform::map_shared_region(kRegionPlainName, sizeof(SharedState)));
        if (!g_view) {
            __atomic_store_n(&g_joinError, platform::last_error(), __ATOMIC_SEQ_CST);
            return false;
        }
    }
    if (!join_region(*g_view, waitMs)) {
        __atomic_store_n(&g_joinError, kErrorTimeout, __ATOMIC_SEQ_CST);
        return false;
    }
    use_region(g_view);
    return true;
}

}  // namespace

const platform::ProcessIdentity& self() { return g_self; }

uint32_t self_tag() { return g_selfTag; }

uint64_t own_claim(int32_t kind) { return make_claim(kind, g_self.id, g_selfTag); }

int32_t process_platform_kind() { return g_platformKind; }

platform::PortRoute port_route() {
    return g_platformKind == kPlatform9x40 ? platform::PortRoute::Library : platform::PortRoute::Driver;
}

bool join_at_open(uint32_t* error) {
    uint32_t state = __atomic_load_n(&g_joinState, __ATOMIC_ACQUIRE);
    if (state == kJoined) return true;
    state = kNotJoined;
    if (__atomic_compare_exchange_n(&g_joinState, &state, kJoining, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        const bool joined = join(kOpenWaitMs);
        __atomic_store_n(&g_joinState, joined ? kJoined : kNotJoined, __ATOMIC_SEQ_CST);
        if (!joined) *error = __atomic_load_n(&g_joinError, __ATOMIC_SEQ_CST);
        return joined;
    }
    // Another thread joins: its answer is this open's too. It takes the short
    // wait and a mapping; a mapping that blocks longer than that is a timeout.
    const uint32_t started = platform::milliseconds_now();
    while (state == kJoining && !out_of_time(started, 4 * kOpenWaitMs)) {
        platform::yield_briefly();
        state = __atomic_load_n(&g_joinState, __ATOMIC_SEQ_CST);
    }
    if (state == kJoined) return true;
    *error = state == kJoining ? kErrorTimeout : __atomic_load_n(&g_joinError, __ATOMIC_SEQ_CST);
    return false;
}

void process_attach(platform::Handle module) {
    g_self = platform::current_process();
    g_selfTag = platform::start_tag(g_self.startTime);
    g_module = module;
    g_platformKind = platform_kind_from_version();
    forget_all_local_channels();
    // Until joined, the initial contents of this process's own (Info reads them).
    use_region(nullptr);
    g_joinState = join(kInitWaitMs) ? kJoined : kNotJoined;
}

void process_detach() {
    if (g_joinState == kJoined) __atomic_sub_fetch(&g_view->attachCount, 1, __ATOMIC_SEQ_CST);
    use_region(nullptr);
    if (g_view) platform::unmap_shared_region(g_view, sizeof(SharedState));
    g_view = nullptr;
    g_joinState = kNotJoined;
}

}  // namespace core
}  // namespace zevr
