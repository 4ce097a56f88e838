// crash_points.cpp - the stand-in's side of crash_point.h: one armed point
// that kills this process, with no clean-up, when the library reaches it,
// stops it there as a debugger would hold it, or runs a test's call there.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "standin/kernel.h"

namespace zevr {
namespace standin {

namespace {

using platform::CrashPoint;

// Lock-free, since a point may be reached inside a platform call that holds
// the stand-in's lock: a point that nobody armed costs one load.
uint8_t g_armed = static_cast<uint8_t>(CrashPoint::Count);  // the armed point; Count = none
uint32_t g_skip = 0;                                        // passes still to let through
uint8_t g_action = static_cast<uint8_t>(CrashAction::Kill);
void (*g_call)(void*) = nullptr;
void* g_callContext = nullptr;

}  // namespace

void arm_crash_point(CrashPoint point, uint32_t skip, CrashAction action) {
    __atomic_store_n(&g_skip, skip, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_action, static_cast<uint8_t>(action), __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_armed, static_cast<uint8_t>(point), __ATOMIC_SEQ_CST);
}

void set_crash_point_call(void (*call)(void* context), void* context) {
    g_callContext = context;
    __atomic_store_n(&g_call, call, __ATOMIC_SEQ_CST);
}

void disarm_crash_point() { arm_crash_point(CrashPoint::Count, 0, CrashAction::Kill); }

bool crash_point_named(const char* name, CrashPoint* point) {
    for (size_t i = 0; name && i < static_cast<size_t>(CrashPoint::Count); ++i) {
        if (strcmp(name, platform::kCrashPointNames[i]) == 0) {
            *point = static_cast<CrashPoint>(i);
            return true;
        }
    }
    return false;
}

}  // namespace standin

namespace platform {

void crash_point(CrashPoint point) {
    if (__atomic_load_n(&standin::g_armed, __ATOMIC_ACQUIRE) != static_cast<uint8_t>(point)) return;
    uint32_t skip = __atomic_load_n(&standin::g_skip, __ATOMIC_SEQ_CST);
    while (skip > 0) {
        if (__atomic_compare_exchange_n(&standin::g_skip, &skip, skip - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return;
    }
    const uint8_t action = __atomic_load_n(&standin::g_action, __ATOMIC_SEQ_CST);
    if (action == static_cast<uint8_t>(standin::CrashAction::Call)) {
        standin::disarm_crash_point();
        void (*call)(void*) = __atomic_load_n(&standin::g_call, __ATOMIC_SEQ_CST);
        if (call) call(standin::g_callContext);
        return;
    }
    if (action == static_cast<uint8_t>(standin::CrashAction::Stall)) {
        // Held once, as by a debugger, until whoever watches continues it.
        standin::disarm_crash_point();
        raise(SIGSTOP);
        return;
    }
    // As a process killed from outside: no exit handlers, nothing flushed.
    kill(getpid(), SIGKILL);
    pause();
}

}  // namespace platform
}  // namespace zevr
