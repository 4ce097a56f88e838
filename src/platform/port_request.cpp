// port_request.cpp - the port request route: the failure value of a request.
#include "platform/port_request.h"

#include "platform/platform.h"

namespace zevr {
namespace platform {

namespace {

// A component that fails without leaving an error value must still not read
// as success, since the callers report the value itself as the result.
constexpr uint32_t kErrorGenFailure = 31;

}  // namespace

uint32_t port_request_failure() {
    const uint32_t error = last_error();
    return error != 0 ? error : kErrorGenFailure;
}

}  // namespace platform
}  // namespace zevr
