// raw_primitives.h - the four raw primitives: enter the channel
// (core/channel_entry.h), dispatch on the kind this process opened it with.
//
// The exports (raw_primitives.cpp) are these functions; the framed transfers
// and the control request run them too, inline for the reason raw_usb.h
// gives. Each step still checks the channel again, as the exports do. The
// last argument is the trace record's note of a value read through the
// caller's pointer on one path only (trace/read_note.h); the inner steps
// leave it null. Always inlined: with the traced path's copy beside it, the
// compiler otherwise keeps one copy out of line for both, and the untraced
// export pays a call and the test of its null note.
#ifndef ZEVR_IO_RAW_PRIMITIVES_H
#define ZEVR_IO_RAW_PRIMITIVES_H

#include <stdint.h>

#include "core/channel_entry.h"
#include "core/local_channels.h"
#include "core/result_codes.h"
#include "io/raw_port.h"
#include "io/raw_serial.h"
#include "io/raw_usb.h"
#include "platform/driver_codes.h"
#include "zevrlink.h"

namespace zevr {
namespace io {

inline __attribute__((always_inline)) int32_t write_command(int32_t channel, const int32_t* request, void* buffer,
                                                            uint32_t length, uint32_t* errorOut,
                                                            trace::ReadNote* requestRead = nullptr) {
    const core::ChannelEntry entry = core::channel_entry(channel, errorOut);
    switch (entry.kind) {
    case core::kSerial: return serial_write_command(*entry.local, request, buffer, length, errorOut, requestRead);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_write(*entry.local, buffer, length, false, ZEVR_ERR_COMMAND_WRITE, errorOut);
    case core::kPortDriver: return port_command(*entry.local, channel, buffer, length, errorOut);
    case core::kUsbReserved: return ZEVR_ERR_NOT_OFFERED;
    default: return ZEVR_ERR_CHANNEL;
    }
}

inline __attribute__((always_inline)) int32_t write_data(int32_t channel, const uint16_t* portAddress,
                                                         const void* buffer, uint32_t length, uint32_t* errorOut,
                                                         trace::ReadNote* portRead = nullptr) {
    const core::ChannelEntry entry = core::channel_entry(channel, errorOut);
    switch (entry.kind) {
    case core::kSerial:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return serial_write(*entry.local, buffer, length, ZEVR_ERR_DATA_WRITE, errorOut);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_write(*entry.local, buffer, length, true, ZEVR_ERR_DATA_WRITE, errorOut);
    case core::kPortDriver:
        // The byte loop only reads the caller's bytes when writing.
        note_port_address(portRead, portAddress, buffer, length);
        return port_bytes(*entry.local, channel, true, portAddress, static_cast<uint8_t*>(const_cast<void*>(buffer)),
                          length, errorOut);
    case core::kUsbReserved: return ZEVR_ERR_NOT_OFFERED;
    default: return ZEVR_ERR_CHANNEL;
    }
}

inline __attribute__((always_inline)) int32_t read_data(int32_t channel, const uint16_t* portAddress, void* buffer,
                                                        uint32_t length, uint32_t* errorOut,
                                                        trace::ReadNote* portRead = nullptr) {
    const core::ChannelEntry entry = core::channel_entry(channel, errorOut);
    switch (entry.kind) {
    case core::kSerial:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return serial_read(*entry.local, buffer, length, ZEVR_ERR_DATA_READ, errorOut);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_read(*entry.local, driver::kReadPipe, buffer, length, ZEVR_ERR_DATA_READ, errorOut);
    case core::kPortDriver:
        note_port_address(portRead, portAddress, buffer, length);
        return port_bytes(*entry.local, channel, false, portAddress, static_cast<uint8_t*>(buffer), length, errorOut);
    case core::kUsbReserved: return ZEVR_ERR_NOT_OFFERED;
    default: return ZEVR_ERR_CHANNEL;
    }
}

inline int32_t read_status(int32_t channel, void* buffer, uint32_t length, uint32_t* errorOut) {
    const core::ChannelEntry entry = core::channel_entry(channel, errorOut);
    switch (entry.kind) {
    case core::kSerial:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return serial_read(*entry.local, buffer, length, ZEVR_ERR_STATUS_READ, errorOut);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_read(*entry.local, driver::kStatusPipe, buffer, length, ZEVR_ERR_STATUS_READ, errorOut);
    case core::kPortDriver:
    case core::kUsbReserved: return ZEVR_ERR_NOT_OFFERED;
    default: return ZEVR_ERR_CHANNEL;
    }
}

}  // namespace io
}  // namespace zevr

#endif
