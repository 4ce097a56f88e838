// port_request.h - one request on the parallel-port channel, sent to the port
// driver or to the port access library's entry by the route the caller gives.
#ifndef ZEVR_PLATFORM_PORT_REQUEST_H
#define ZEVR_PLATFORM_PORT_REQUEST_H

#include <stdint.h>

#include "platform/platform.h"

namespace zevr {
namespace platform {

// The port driver's device, or the port access library's entry (the 9x
// family at version 4.0, which has no port driver).
enum class PortRoute { Driver, Library };

// The system error value of a failed request, never 0 (port_request.cpp).
uint32_t port_request_failure();

// ERROR_INVALID_HANDLE: the library route without its entry.
constexpr uint32_t kPortErrorInvalidHandle = 6;

// Sends code with buffer as input and output (size bytes each way), through
// device on the driver route or entry on the library route. Returns 0 on
// success, or the system error value of the failure (never 0). Inline for
// the reason io/raw_usb.h gives.
inline uint32_t port_request(PortRoute route, Handle device, PortEntry entry, uint32_t code, void* buffer,
                             uint32_t size) {
    uint32_t returned = 0;
    if (route == PortRoute::Library) {
        if (!entry) return kPortErrorInvalidHandle;
        return entry(code, buffer, size, buffer, size, &returned) ? 0 : port_request_failure();
    }
    return device_io_control(device, code, buffer, size, buffer, size, &returned) ? 0 : port_request_failure();
}

}  // namespace platform
}  // namespace zevr

#endif
