// trace_clock.cpp - division 6 of platform.h on the stand-in: the real
// monotonic clock and thread id (not recorded as calls: no test of the
// kernel interface should see the recorder).
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zevr {
namespace platform {

uint64_t ticks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint32_t current_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

}  // namespace platform
}  // namespace zevr
