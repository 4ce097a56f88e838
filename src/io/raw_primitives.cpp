// raw_primitives.cpp - the four raw exports: clear the error-out value, check
// the channel, dispatch on the kind this process opened it with.
#include "core/local_channels.h"
#include "core/result_codes.h"
#include "io/raw_branches.h"
#include "platform/driver_codes.h"
#include "zevrlink.h"

using namespace zevr;
using namespace zevr::core;
using namespace zevr::io;

extern "C" int32_t ZEVR_CALL ZEVORCommWriteCommand(int32_t channel, const int32_t* request, void* buffer,
                                                   uint32_t length, uint32_t* errorOut) {
    clear_error_out(errorOut);
    if (!channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const LocalChannel& local = local_channel(channel);
    switch (local_kind(local)) {
    case kSerial:
        return serial_write_command(local, request, buffer, length, errorOut);
    case kUsbPipe:
        if (!buffer) return missing_pointer(channel, errorOut);
        return usb_pipe_write(local, buffer, length, false, ZEVR_ERR_COMMAND_WRITE, errorOut);
    case kPortDriver:
        return port_command(local, channel, buffer, length, errorOut);
    case kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}

extern "C" int32_t ZEVR_CALL ZEVORCommWriteData(int32_t channel, const uint16_t* portAddress, const void* buffer,
                                                uint32_t length, uint32_t* errorOut) {
    clear_error_out(errorOut);
    if (!channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const LocalChannel& local = local_channel(channel);
    switch (local_kind(local)) {
    case kSerial:
        if (!buffer) return missing_pointer(channel, errorOut);
        return serial_write(local, buffer, length, ZEVR_ERR_DATA_WRITE, errorOut);
    case kUsbPipe:
        if (!buffer) return missing_pointer(channel, errorOut);
        return usb_pipe_write(local, buffer, length, true, ZEVR_ERR_DATA_WRITE, errorOut);
    case kPortDriver:
        // The byte loop only reads the caller's bytes when writing.
        return port_bytes(local, channel, true, portAddress,
                          static_cast<uint8_t*>(const_cast<void*>(buffer)), length, errorOut);
    case kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadData(int32_t channel, const uint16_t* portAddress, void* buffer,
                                               uint32_t length, uint32_t* errorOut) {
    clear_error_out(errorOut);
    if (!channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const LocalChannel& local = local_channel(channel);
    switch (local_kind(local)) {
    case kSerial:
        if (!buffer) return missing_pointer(channel, errorOut);
        return serial_read(local, buffer, length, ZEVR_ERR_DATA_READ, errorOut);
    case kUsbPipe:
        if (!buffer) return missing_pointer(channel, errorOut);
        return usb_pipe_read(local, driver::kReadPipe, buffer, length, ZEVR_ERR_DATA_READ, errorOut);
    case kPortDriver:
        return port_bytes(local, channel, false, portAddress, static_cast<uint8_t*>(buffer), length, errorOut);
    case kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadStatus(int32_t channel, void* /*reserved*/, void* buffer,
                                                 uint32_t length, uint32_t* errorOut) {
    clear_error_out(errorOut);
    if (!channel_in_range(channel)) return ZEVR_ERR_CHANNEL;
    const LocalChannel& local = local_channel(channel);
    switch (local_kind(local)) {
    case kSerial:
        if (!buffer) return missing_pointer(channel, errorOut);
        return serial_read(local, buffer, length, ZEVR_ERR_STATUS_READ, errorOut);
    case kUsbPipe:
        if (!buffer) return missing_pointer(channel, errorOut);
        return usb_pipe_read(local, driver::kStatusPipe, buffer, length, ZEVR_ERR_STATUS_READ, errorOut);
    case kPortDriver:
    case kUsbReserved:
        return ZEVR_ERR_NOT_OFFERED;
    default:
        return ZEVR_ERR_CHANNEL;
    }
}
