// raw_port.h - raw I/O on the parallel-port channel (raw_port.cpp): the port
// branch of the raw primitives.
#ifndef ZEVR_IO_RAW_PORT_H
#define ZEVR_IO_RAW_PORT_H

#include <stdint.h>

#include "core/local_channels.h"
#include "trace/read_note.h"

namespace zevr {
namespace io {

// The command buffer in one port request; number is the channel's, for the
// error-out value of a missing buffer.
int32_t port_command(const core::LocalChannel& channel, int32_t number, void* buffer, uint32_t length,
                     uint32_t* errorOut);
// Data, one port request per byte, to or from the port at *portAddress.
int32_t port_bytes(const core::LocalChannel& channel, int32_t number, bool writing, const uint16_t* portAddress,
                   uint8_t* buffer, uint32_t length, uint32_t* errorOut);

// Notes the port address that port_bytes will read: with both pointers given,
// for the first byte. Inline, so that the untraced path, whose note is null,
// pays nothing.
inline void note_port_address(trace::ReadNote* portRead, const uint16_t* portAddress, const void* buffer,
                              uint32_t length) {
    if (portRead && portAddress && buffer && length > 0) trace::note_read(portRead, *portAddress);
}

}  // namespace io
}  // namespace zevr

#endif
