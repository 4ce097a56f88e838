// raw_branches.h - the per-kind branches of the four raw primitives. The
// primitives (raw_primitives.h) check the channel and dispatch; each branch
// does the rest for its kind.
#ifndef ZEVR_IO_RAW_BRANCHES_H
#define ZEVR_IO_RAW_BRANCHES_H

#include <stdint.h>

#include "core/local_channels.h"
#include "io/raw_usb.h"  // USB: one pipe request, inline

namespace zevr {
namespace io {

// Serial: the COM port is one byte stream each way.
int32_t serial_write_command(const core::LocalChannel& channel, const int32_t* request, void* buffer,
                             uint32_t length, uint32_t* errorOut);
int32_t serial_write(const core::LocalChannel& channel, const void* buffer, uint32_t length,
                     int32_t failure, uint32_t* errorOut);
int32_t serial_read(const core::LocalChannel& channel, void* buffer, uint32_t length, int32_t failure,
                    uint32_t* errorOut);

// Port driver: the command buffer and the byte loop.
int32_t port_command(const core::LocalChannel& channel, int32_t number, void* buffer, uint32_t length,
                     uint32_t* errorOut);
int32_t port_bytes(const core::LocalChannel& channel, int32_t number, bool writing, const uint16_t* portAddress,
                   uint8_t* buffer, uint32_t length, uint32_t* errorOut);

}  // namespace io
}  // namespace zevr

#endif
