// raw_usb.cpp - raw I/O on a tool's USB device: one pipe request each.
#include "core/result_codes.h"
#include "io/raw_branches.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"

namespace zevr {
namespace io {

int32_t usb_pipe_write(const core::LocalChannel& channel, const void* buffer, uint32_t length,
                       bool reportLength, int32_t failure, uint32_t* errorOut) {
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

int32_t usb_pipe_read(const core::LocalChannel& channel, uint32_t pipe, void* buffer, uint32_t length,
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
