// process_start.h - the start time of another process as the stand-in reads
// it, and the start tag its claims carry.
#ifndef ZEVR_TESTS_PROCESS_START_H
#define ZEVR_TESTS_PROCESS_START_H

#include <stdint.h>
#include <sys/types.h>

#include "platform/start_tag.h"
#include "standin/stand_in.h"

namespace zevr_test {

// 0 when the process is not there.
inline uint64_t process_start_time(pid_t pid) { return zevr::standin::process_start_time(static_cast<uint32_t>(pid)); }

inline uint32_t process_start_tag(pid_t pid) { return zevr::platform::start_tag(process_start_time(pid)); }

}  // namespace zevr_test

#endif
