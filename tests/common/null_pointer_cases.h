// null_pointer_cases.h - every platform call given a null where platform.h
// requires a pointer, for the tests of both implementations: each must fail
// with 87 before it looks at the handle or stores anything.
#ifndef ZEVR_TESTS_NULL_POINTER_CASES_H
#define ZEVR_TESTS_NULL_POINTER_CASES_H

#include <stdint.h>

#include <functional>
#include <vector>

#include "platform/platform.h"

namespace zevr_test {

constexpr uint32_t kErrorInvalidParameter = 87;

struct NullPointerCase {
    const char* what;
    std::function<bool(zevr::platform::Handle)> call;  // true when the call succeeded
};

// The calls write only into these, so a test can tell that nothing was stored.
struct NullPointerTargets {
    uint8_t byte = 0x5A;
    uint32_t count = 0xC0FFEEu;
    ZevrCommTimeouts timeouts = {};
    ZevrCommConfig config = {};
};

inline std::vector<NullPointerCase> null_pointer_cases(NullPointerTargets* t) {
    namespace pf = zevr::platform;
    return {
        {"read_file done", [t](pf::Handle h) { return pf::read_file(h, &t->byte, 1, nullptr); }},
        {"read_file buffer", [t](pf::Handle h) { return pf::read_file(h, nullptr, 1, &t->count); }},
        {"write_file done", [t](pf::Handle h) { return pf::write_file(h, &t->byte, 1, nullptr); }},
        {"write_file buffer", [t](pf::Handle h) { return pf::write_file(h, nullptr, 1, &t->count); }},
        {"device_io_control returned",
         [](pf::Handle h) { return pf::device_io_control(h, 0x22000, nullptr, 0, nullptr, 0, nullptr); }},
        {"device_io_control input",
         [t](pf::Handle h) { return pf::device_io_control(h, 0x22000, nullptr, 4, nullptr, 0, &t->count); }},
        {"device_io_control output",
         [t](pf::Handle h) { return pf::device_io_control(h, 0x22000, nullptr, 0, nullptr, 8, &t->count); }},
        {"get_comm_timeouts", [](pf::Handle h) { return pf::get_comm_timeouts(h, nullptr); }},
        {"set_comm_timeouts", [](pf::Handle h) { return pf::set_comm_timeouts(h, nullptr); }},
        {"get_comm_properties", [](pf::Handle h) { return pf::get_comm_properties(h, nullptr); }},
        {"get_comm_config size", [t](pf::Handle h) { return pf::get_comm_config(h, &t->config, nullptr); }},
        {"get_comm_config config", [t](pf::Handle h) { return pf::get_comm_config(h, nullptr, &t->count); }},
        {"set_comm_config", [](pf::Handle h) { return pf::set_comm_config(h, nullptr, 52); }},
        {"load_library", [](pf::Handle) { return pf::load_library(nullptr) != 0; }},
        {"get_version", [t](pf::Handle) { return pf::get_version(nullptr, &t->count, &t->count); }},
    };
}

}  // namespace zevr_test

#endif  // ZEVR_TESTS_NULL_POINTER_CASES_H
