// faults.cpp - the one place where any platform call can be made to fail.
//
// Every platform call asks fault_fires (through its CallScope) before it
// touches a device; a matching fault first lets skip calls pass, then fails
// count calls.
#include <string.h>

#include "standin/kernel.h"

namespace zevr {
namespace standin {

namespace {

constexpr size_t kMaxFaults = 32;

struct Fault {
    bool active;
    Call call;
    uint32_t error;
    uint32_t skip;         // matches still to pass
    uint32_t count;        // failures still to give; kAlways never runs out
    uint32_t code;         // 0 = any I/O control code
    char path[kPathSize];  // empty = any path
    uint32_t fired;
};

Fault g_faults[kMaxFaults];
size_t g_faultsSet = 0;  // slots taken since the last clear; 0 = nothing to match

bool matches(const Fault& fault, Call call, uint32_t code, const char* path) {
    if (!fault.active || fault.call != call || fault.count == 0) return false;
    if (fault.code != 0 && fault.code != code) return false;
    if (fault.path[0] && (!path || strcmp(fault.path, path) != 0)) return false;
    return true;
}

}  // namespace

// Every matching fault counts the call against its skip; the first one whose
// skip is used up fails it.
bool fault_fires(Call call, uint32_t code, const char* path, uint32_t* error) {
    if (g_faultsSet == 0) return false;
    Fault* firing = nullptr;
    for (Fault& fault : g_faults) {
        if (!matches(fault, call, code, path)) continue;
        if (fault.skip > 0) {
            --fault.skip;
        } else if (!firing) {
            firing = &fault;
        }
    }
    if (!firing) return false;
    if (firing->count != kAlways) --firing->count;
    ++firing->fired;
    *error = firing->error;
    return true;
}

void reset_faults() {
    memset(g_faults, 0, sizeof(g_faults));
    g_faultsSet = 0;
}

bool faultable(Call call) {
    static const bool flags[] = {
#define ZEVR_CALL_FAULTABLE(name, faultable) faultable,
        ZEVR_PLATFORM_CALLS(ZEVR_CALL_FAULTABLE)
#undef ZEVR_CALL_FAULTABLE
    };
    size_t i = static_cast<size_t>(call);
    return i < sizeof(flags) / sizeof(flags[0]) && flags[i];
}

int fail(Call call, uint32_t error, uint32_t count, uint32_t skip, uint32_t code, const char* path) {
    if (!faultable(call)) return -1;
    Lock lock;
    for (size_t i = 0; i < kMaxFaults; ++i) {
        Fault& fault = g_faults[i];
        // A fault that has run out keeps its slot (and its fired count) until
        // clear_faults, so its id stays meaningful.
        if (fault.active) continue;
        fault = Fault{};
        fault.active = true;
        fault.call = call;
        fault.error = error;
        fault.skip = skip;
        fault.count = count;
        fault.code = code;
        copy_path(fault.path, sizeof(fault.path), path);
        ++g_faultsSet;
        return static_cast<int>(i);
    }
    return -1;
}

uint32_t fault_fired(int id) {
    Lock lock;
    if (id < 0 || static_cast<size_t>(id) >= kMaxFaults) return 0;
    return g_faults[id].fired;
}

void clear_faults() {
    Lock lock;
    reset_faults();
}

void fail_version(uint32_t error) { fail(Call::GetVersion, error, kAlways); }

}  // namespace standin
}  // namespace zevr
