// port_request.h - one request on the parallel-port channel, routed by the
// platform class to the port driver or to the port access library's entry.
#ifndef ZEVR_PLATFORM_PORT_REQUEST_H
#define ZEVR_PLATFORM_PORT_REQUEST_H

#include <stdint.h>

#include "core/channel_kind.h"
#include "core/local_channels.h"
#include "core/shared_state.h"
#include "platform/platform.h"

namespace zevr {
namespace platform {

// The system error value of a failed request, never 0 (port_request.cpp).
uint32_t port_request_failure();

// ERROR_INVALID_HANDLE: the library route without its entry.
constexpr uint32_t kPortErrorInvalidHandle = 6;

// Sends code with buffer as input and output (size bytes each way). Returns 0
// on success, or the system error value of the failure (never 0). Inline, so
// that each byte's request returns straight into the byte loop (see
// io/raw_usb.h).
inline uint32_t port_request(const core::LocalChannel& channel, uint32_t code, void* buffer, uint32_t size) {
    uint32_t returned = 0;
    if (core::shared().platformKind == core::kPlatform9x40) {
        if (!channel.portIoEntry) return kPortErrorInvalidHandle;
        return channel.portIoEntry(code, buffer, size, buffer, size, &returned) ? 0 : port_request_failure();
    }
    return device_io_control(channel.handle, code, buffer, size, buffer, size, &returned) ? 0
                                                                                          : port_request_failure();
}

}  // namespace platform
}  // namespace zevr

#endif
