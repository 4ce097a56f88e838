// win32_trace_clock.cpp - division 6 of platform.h on Win32.
#include "platform/win32/win32_native.h"

namespace zevr {
namespace platform {

uint64_t ticks() {
    LARGE_INTEGER now;
    // Never fails on the systems that have it, which are all the library runs on.
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

uint32_t current_thread_id() { return GetCurrentThreadId(); }

}  // namespace platform
}  // namespace zevr
