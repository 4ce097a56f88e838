// raw_serial.cpp - raw I/O on a COM port, and the serial-line requests of the
// command write.
#include "core/result_codes.h"
#include "io/raw_branches.h"
#include "platform/platform.h"
#include "zevrlink.h"

namespace zevr {
namespace io {

namespace {

int32_t failed(int32_t failure, uint32_t* errorOut) {
    core::set_error_out(errorOut, platform::last_error());
    return failure;
}

}  // namespace

int32_t serial_write(const core::LocalChannel& channel, const void* buffer, uint32_t length, int32_t failure,
                     uint32_t* errorOut) {
    uint32_t written = 0;
    if (!platform::write_file(channel.handle, buffer, length, &written)) return failed(failure, errorOut);
    return static_cast<int32_t>(written);
}

int32_t serial_read(const core::LocalChannel& channel, void* buffer, uint32_t length, int32_t failure,
                    uint32_t* errorOut) {
    uint32_t read = 0;
    if (!platform::read_file(channel.handle, buffer, length, &read)) return failed(failure, errorOut);
    return static_cast<int32_t>(read);
}

int32_t serial_write_command(const core::LocalChannel& channel, const int32_t* request, void* buffer,
                             uint32_t length, uint32_t* errorOut) {
    if (buffer) return serial_write(channel, buffer, length, ZEVR_ERR_COMMAND_WRITE, errorOut);
    // No request to perform: the error-out value is whatever the thread had.
    if (!request) return failed(ZEVR_ERR_COMMAND_WRITE, errorOut);
    bool done = false;
    switch (*request) {
    case ZEVR_SERIAL_ESCAPE:
        done = platform::escape_comm_function(channel.handle, length);
        break;
    case ZEVR_SERIAL_PURGE:
        done = platform::purge_comm(channel.handle, length);
        break;
    case ZEVR_SERIAL_CLEAR_ERRORS: {
        uint32_t lineErrors = 0;
        ZevrComStat lineStatus = {};
        done = platform::clear_comm_error(channel.handle, &lineErrors, &lineStatus);
        if (done) core::set_error_out(errorOut, lineErrors);
        break;
    }
    default:
        return failed(ZEVR_ERR_COMMAND_WRITE, errorOut);
    }
    return done ? ZEVR_SERIAL_REQUEST_DONE : failed(ZEVR_ERR_COMMAND_WRITE, errorOut);
}

}  // namespace io
}  // namespace zevr
