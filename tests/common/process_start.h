// process_start.h - the start time of another process as the stand-in reads
// it (field 22 of /proc/<pid>/stat), and the start tag its claims carry.
// Readable until the process is reaped: a killed child that nobody has waited
// for yet still has it.
#ifndef ZEVR_TESTS_PROCESS_START_H
#define ZEVR_TESTS_PROCESS_START_H

#include <stdint.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/start_tag.h"

namespace zevr_test {

// 0 when the process is not there.
inline uint64_t process_start_time(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22; ++index) fields >> field;
    return field.empty() ? 0 : std::stoull(field);
}

inline uint32_t process_start_tag(pid_t pid) { return zevr::platform::start_tag(process_start_time(pid)); }

}  // namespace zevr_test

#endif
