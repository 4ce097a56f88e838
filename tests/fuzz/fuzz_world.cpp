// fuzz_world.cpp - the fuzz targets' process-wide world and its audit.
#include "fuzz_world.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sanitizer/asan_interface.h>

#include <string>

#include "core/channel_kind.h"
#include "core/local_channels.h"
#include "core/process_attach.h"
#include "core/shared_state.h"
#include "standin/stand_in.h"

namespace zevr_fuzz {

namespace {

namespace core = zevr::core;
namespace standin = zevr::standin;
using zevr::platform::Handle;

zevr_test::TestRegion* g_region;  // the process's own system, given back at exit
World g_world;
SimPort* g_driverPort;
SimPort* g_libraryPort;
// A mapping of the region besides the library's: another process that has
// the library loaded, so that the region outlives a detach.
void* g_keeper;
zevr_rel::Route g_route = zevr_rel::Route::Driver;
bool g_attachChanged;

void remove_region() {
    g_region->detach();
    zevr::platform::unmap_shared_region(g_keeper, sizeof(core::SharedState));
    delete g_region;
}

// The version a process reports on each route (a 9x 4.0 system has no port
// driver, so its port requests go to the port access library).
void report_version(zevr_rel::Route route) {
    if (route == zevr_rel::Route::Library)
        standin::set_version(1, 4, 0);
    else
        standin::set_version(2, 6, 1);
}

void build_once(const WorldShape& shape) {
    if (g_region) return;
    g_region = new zevr_test::TestRegion(zevr_rel::unique_region_name("fuzz"));
    g_region->attach();
    g_keeper = zevr::platform::map_shared_region(core::kRegionPlainName, sizeof(core::SharedState));
    check(g_keeper != nullptr, "a second mapping of the region");
    atexit(remove_region);
    g_world.devices = zevr_rel::add_standard_devices(zevr_rel::Route::Driver, shape.toolMemory);
    g_driverPort = g_world.devices.port;
    g_libraryPort = standin::add_port_library();
    if (shape.secondToolPath) g_world.secondTool = standin::add_usb_tool(shape.secondToolPath, 0x10000);
    for (int unit = 2; unit < 2 + shape.extraLpts; ++unit) standin::add_lpt(("LPT" + std::to_string(unit)).c_str());
}

// The slot's path against the device's, at most the slot's 32 bytes.
bool same_path(const core::SharedSlot& slot, const char* devicePath) {
    char seen[core::kDevicePathSize];
    core::load_path(slot, seen);
    for (size_t i = 0; i < core::kDevicePathSize; ++i) {
        if (seen[i] != devicePath[i]) return false;
        if (seen[i] == '\0') return true;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> FuzzInput::bytes(size_t count) {
    std::vector<uint8_t> out;
    while (count-- > 0 && !done()) out.push_back(u8());
    return out;
}

core::SharedState& shared_region() { return *static_cast<core::SharedState*>(g_keeper); }

void attach_again(zevr_rel::Route route) {
    // Whatever the last input wrote, a load must not wait for an initialiser.
    shared_region().initClaim = core::own_claim(core::kRegionReady);
    report_version(route);
    g_region->detach();
    g_region->attach();
    g_route = route;
}

void attach_changed() { g_attachChanged = true; }

World fresh_world(zevr_rel::Route route, const WorldShape& shape) {
    build_once(shape);
    standin::reset_state();
    standin::record_enable(false);  // speed; nothing here reads the record
    // Each process routes its port requests by the version it saw at attach.
    if (route != g_route || g_attachChanged) attach_again(route);
    g_attachChanged = false;
    report_version(route);
    World world = g_world;
    world.devices.port = route == zevr_rel::Route::Library ? g_libraryPort : g_driverPort;
    return world;
}

const char* audit_problem(bool trustRegion) {
    static char problem[160];
    const uint32_t me = core::self().id;
    Handle handles[core::kChannelCount];
    uint32_t handleCount = 0, libraryCount = 0;
    for (int32_t channel = 0; channel < core::kChannelCount; ++channel) {
        const core::SharedSlot& slot = core::shared().channels[channel];
        const uint64_t claim = core::load_claim(slot);
        const int32_t kind = core::claim_kind(claim);
        const core::LocalChannel& local = core::local_channel(channel);
        const int32_t localKind = core::local_kind(local);
        const char* wrong = nullptr;
        if (trustRegion) {
            const bool mine = core::claim_owner(claim) == me && zevr_rel::is_open_kind(kind);
            if (kind == core::kOpening || core::is_deciding(kind))
                wrong = "left opening";
            else if (kind == core::kFree && slot.shareCount != 0)
                wrong = "free with holders";
            else if (mine && localKind != kind)
                wrong = "taken here but not held here";
            else if (!mine && localKind != core::kFree)
                wrong = "held here without its slot";
        }
        if (!wrong && localKind != core::kFree) {
            const char* devicePath = local.portLibrary ? nullptr : standin::handle_device_path(local.handle);
            if (local.portLibrary) {
                ++libraryCount;
                if (local.handle != local.portLibrary || !local.portIoEntry)
                    wrong = "library entry incomplete";
                else if (trustRegion && !same_path(slot, standin::kPortLibraryFile))
                    wrong = "library under another path";
            } else if (!devicePath) {
                wrong = "holds a handle that is not open";
            } else if (trustRegion && !same_path(slot, devicePath)) {
                wrong = "holds a handle of another device";
            } else {
                for (uint32_t i = 0; i < handleCount; ++i)
                    if (handles[i] == local.handle) wrong = "shares its handle with another channel";
                handles[handleCount++] = local.handle;
            }
        }
        if (wrong) {
            snprintf(problem, sizeof(problem), "slot %d: %s", channel, wrong);
            return problem;
        }
    }
    const standin::KernelCounts counts = standin::kernel_counts();
    if (counts.openHandles != handleCount || counts.libraryLoads != libraryCount) {
        snprintf(problem, sizeof(problem), "%u handles and %u library loads open, channels hold %u and %u",
                 counts.openHandles, counts.libraryLoads, handleCount, libraryCount);
        return problem;
    }
    if (counts.unknownHandleCalls != 0) return "a platform call on a handle that was not open";
    return nullptr;
}

void finish_input() {
    standin::clear_faults();  // the closes below must not fail
    zevr_rel::close_all_channels();
    const char* problem = audit_problem();
    if (problem) fprintf(stderr, "left open: %s\n", problem);
    check(!problem, "something was left open");
    check(zevr_rel::taken_slots() == 0, "slots still taken", zevr_rel::taken_slots());
}

void copy_bytes(uint8_t* to, const std::vector<uint8_t>& from) {
    if (!from.empty()) memcpy(to, from.data(), from.size());
}

void check(bool ok, const char* what, long long a, long long b) {
    if (ok) return;
    fprintf(stderr, "check failed: %s (%lld, %lld)\n", what, a, b);
    abort();
}

namespace {

// Freed blocks wait in the address sanitizer's quarantine, so every large
// block is fresh memory to fault in (and, past 128 KiB, a new mapping).
constexpr size_t kPooledFrom = 16 * 1024;
constexpr size_t kPoolSize = 512 * 1024;  // a multiple of 8, more than any target's largest buffer
uint8_t* g_pool;
bool g_poolInUse;

// Bytes size at the end of the pool but for at most 7, starting on an 8-byte
// boundary: the sanitizer's shadow then tells the bytes before and after the
// block exactly, as for a block of its own.
uint8_t* take_from_pool(size_t size) {
    check(size <= kPoolSize && !g_poolInUse, "a second pooled block, or one too large", size);
    if (!g_pool) g_pool = static_cast<uint8_t*>(malloc(kPoolSize));
    g_poolInUse = true;
    uint8_t* data = g_pool + ((kPoolSize - size) & ~size_t{7});
    ASAN_POISON_MEMORY_REGION(g_pool, kPoolSize);
    ASAN_UNPOISON_MEMORY_REGION(data, size);
    return data;
}

}  // namespace

// malloc(0) gives a unique pointer with no byte behind it (glibc and the
// address sanitizer both), so even a zero-length buffer is no null pointer.
Block::Block(size_t bytes, bool null) : data(nullptr), size(bytes), pooled_(!null && bytes >= kPooledFrom) {
    if (!null) data = pooled_ ? take_from_pool(bytes) : static_cast<uint8_t*>(malloc(bytes));
    check(null || data, "out of memory");
}

Block::~Block() {
    if (pooled_)
        g_poolInUse = false;
    else
        free(data);
}

}  // namespace zevr_fuzz
