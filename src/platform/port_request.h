// port_request.h - one request on the parallel-port channel, routed by the
// platform class to the port driver or to the port access library's entry.
#ifndef ZEVR_PLATFORM_PORT_REQUEST_H
#define ZEVR_PLATFORM_PORT_REQUEST_H

#include <stdint.h>

#include "core/local_channels.h"

namespace zevr {
namespace platform {

// Sends code with buffer as input and output (size bytes each way). Returns 0
// on success, or the system error value of the failure (never 0).
uint32_t port_request(const core::LocalChannel& channel, uint32_t code, void* buffer, uint32_t size);

}  // namespace platform
}  // namespace zevr

#endif
