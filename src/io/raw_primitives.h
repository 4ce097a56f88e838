// raw_primitives.h - the four raw primitives: clear the error-out value,
// check the channel, dispatch on the kind this process opened it with.
//
// The exports (raw_primitives.cpp) are these functions; the framed
// transfers run them too, inline, so that every driver request of a chunk
// returns straight into the chunk loop (see raw_usb.h). Each step still
// checks the channel again, as the exports do.
#ifndef ZEVR_IO_RAW_PRIMITIVES_H
#define ZEVR_IO_RAW_PRIMITIVES_H

#include <stdint.h>

#include "core/local_channels.h"
#include "core/result_codes.h"
#include "io/raw_branches.h"
#include "platform/driver_codes.h"
#include "zevrlink.h"

namespace zevr {
namespace io {

inline int32_t write_command(int32_t channel, const int32_t* request, void* buffer, uint32_t length,
                             uint32_t* errorOut) {
    core::clear_error_out(errorOut);
    if (!core::channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const core::LocalChannel& local = core::local_channel(channel);
    switch (core::local_kind(local)) {
    case core::kSerial:
        return serial_write_command(local, request, buffer, length, errorOut);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_write(local, buffer, length, false, ZEVR_ERR_COMMAND_WRITE, errorOut);
    case core::kPortDriver:
        return port_command(local, channel, buffer, length, errorOut);
    case core::kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}

inline int32_t write_data(int32_t channel, const uint16_t* portAddress, const void* buffer, uint32_t length,
                          uint32_t* errorOut) {
    core::clear_error_out(errorOut);
    if (!core::channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const core::LocalChannel& local = core::local_channel(channel);
    switch (core::local_kind(local)) {
    case core::kSerial:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return serial_write(local, buffer, length, ZEVR_ERR_DATA_WRITE, errorOut);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_write(local, buffer, length, true, ZEVR_ERR_DATA_WRITE, errorOut);
    case core::kPortDriver:
        // The byte loop only reads the caller's bytes when writing.
        return port_bytes(local, channel, true, portAddress,
                          static_cast<uint8_t*>(const_cast<void*>(buffer)), length, errorOut);
    case core::kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}

inline int32_t read_data(int32_t channel, const uint16_t* portAddress, void* buffer, uint32_t length,
                         uint32_t* errorOut) {
    core::clear_error_out(errorOut);
    if (!core::channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const core::LocalChannel& local = core::local_channel(channel);
    switch (core::local_kind(local)) {
    case core::kSerial:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return serial_read(local, buffer, length, ZEVR_ERR_DATA_READ, errorOut);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_read(local, driver::kReadPipe, buffer, length, ZEVR_ERR_DATA_READ, errorOut);
    case core::kPortDriver:
        return port_bytes(local, channel, false, portAddress, static_cast<uint8_t*>(buffer), length, errorOut);
    case core::kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}

inline int32_t read_status(int32_t channel, void* buffer, uint32_t length, uint32_t* errorOut) {
    core::clear_error_out(errorOut);
    if (!core::channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const core::LocalChannel& local = core::local_channel(channel);
    switch (core::local_kind(local)) {
    case core::kSerial:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return serial_read(local, buffer, length, ZEVR_ERR_STATUS_READ, errorOut);
    case core::kUsbPipe:
        if (!buffer) return core::missing_pointer(channel, errorOut);
        return usb_pipe_read(local, driver::kStatusPipe, buffer, length, ZEVR_ERR_STATUS_READ, errorOut);
    case core::kPortDriver:
    case core::kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}

}  // namespace io
}  // namespace zevr

#endif
