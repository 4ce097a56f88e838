// raw_usb.h - raw I/O on a tool's USB device: one pipe request each.
//
// Inline, so that the driver request returns straight into the code that
// uses its result: on systems that clear the return predictions on every
// kernel exit, each extra call level costs a mispredicted return per request.
#ifndef ZEVR_IO_RAW_USB_H
#define ZEVR_IO_RAW_USB_H

#include <stdint.h>

#include "core/local_channels.h"
#include "core/result_codes.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"

namespace zevr {
namespace io {

// A pipe write; returns the driver's count or, when reportLength is set, the
// length asked for.
inline int32_t usb_pipe_write(const core::LocalChannel& channel, const void* buffer, uint32_t length, bool reportLength,
                              int32_t failure, uint32_t* errorOut) {
    uint32_t selector = driver::kWritePipe;
    uint32_t returned = 0;
    // With direct input the driver reads the bytes to send from the output buffer.
    if (!platform::device_io_control(channel.handle, driver::kIoctlPipeWrite, &selector, sizeof(selector),
                                     const_cast<void*>(buffer), length, &returned)) {
        core::set_error_out(errorOut, platform::last_error());
        return failure;
    }
    return static_cast<int32_t>(reportLength ? length : returned);
}

inline int32_t usb_pipe_read(const core::LocalChannel& channel, uint32_t pipe, void* buffer, uint32_t length,
                             int32_t failure, uint32_t* errorOut) {
    uint32_t selector = pipe;
    uint32_t returned = 0;
    if (!platform::device_io_control(channel.handle, driver::kIoctlPipeRead, &selector, sizeof(selector), buffer,
                                     length, &returned)) {
        core::set_error_out(errorOut, platform::last_error());
        return failure;
    }
    return static_cast<int32_t>(returned);
}

}  // namespace io
}  // namespace zevr

#endif
