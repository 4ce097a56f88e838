// system_facts.cpp - division 4 of platform.h on the stand-in (the last error
// lives with the kernel): a version that tests choose, and the short wait.
#include <time.h>

#include "standin/kernel.h"

namespace zevr {
namespace standin {

void set_version(uint32_t platformId, uint32_t major, uint32_t minor) {
    Lock lock;
    g_kernel.version = Version{platformId, major, minor};
}

}  // namespace standin

namespace platform {

bool get_version(uint32_t* platformId, uint32_t* major, uint32_t* minor) {
    standin::CallScope scope(standin::Call::GetVersion, 0, nullptr);
    return scope.run(false, [&](standin::RunningCall& call) {
        if (!platformId || !major || !minor) return call.fail(standin::kErrorInvalidParameter);
        *platformId = standin::g_kernel.version.platformId;
        *major = standin::g_kernel.version.major;
        *minor = standin::g_kernel.version.minor;
        return call.succeed();
    });
}

void yield_briefly() {
    const timespec millisecond = {0, 1000000};
    nanosleep(&millisecond, nullptr);
}

uint32_t milliseconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

}  // namespace platform
}  // namespace zevr
