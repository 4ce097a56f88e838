// port_request.cpp - the port request route.
#include "platform/port_request.h"

#include "core/shared_state.h"
#include "platform/platform.h"

namespace zevr {
namespace platform {

namespace {

// A component that fails without leaving an error value must still not read
// as success, since the callers report the value itself as the result.
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidHandle = 6;

uint32_t failure_value() {
    const uint32_t error = last_error();
    return error != 0 ? error : kErrorGenFailure;
}

}  // namespace

uint32_t port_request(const core::LocalChannel& channel, uint32_t code, void* buffer, uint32_t size) {
    uint32_t returned = 0;
    if (core::shared().platformKind == core::kPlatform9x40) {
        if (!channel.portIoEntry) return kErrorInvalidHandle;
        return channel.portIoEntry(code, buffer, size, buffer, size, &returned) ? 0 : failure_value();
    }
    return device_io_control(channel.handle, code, buffer, size, buffer, size, &returned) ? 0 : failure_value();
}

}  // namespace platform
}  // namespace zevr
