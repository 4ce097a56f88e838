// raw_serial.cpp - raw I/O on a COM port, and the serial-line requests of the
// command write.
#include "core/result_codes.h"
#include "io/raw_serial.h"
#include "platform/platform.h"
#include "zevrlink.h"

namespace zevr {
namespace io {

namespace {

int32_t failed(int32_t failure, uint32_t* errorOut) {
    core::set_error_out(errorOut, platform::last_error());
    return failure;
}

uint32_t value_of(const uint32_t* value, trace::ReadNote* valueRead) {
    if (!value) return 0;
    const uint32_t read = *value;
    trace::note_read(valueRead, read);
    return read;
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

LineRequest serial_line_request(const core::LocalChannel& channel, int32_t request, const uint32_t* value,
                                uint32_t* lineErrors, ZevrComStat* lineStatus, trace::ReadNote* valueRead) {
    bool done;
    switch (request) {
    case ZEVR_SERIAL_ESCAPE: done = platform::escape_comm_function(channel.handle, value_of(value, valueRead)); break;
    case ZEVR_SERIAL_PURGE: done = platform::purge_comm(channel.handle, value_of(value, valueRead)); break;
    case ZEVR_SERIAL_CLEAR_ERRORS: done = platform::clear_comm_error(channel.handle, lineErrors, lineStatus); break;
    default: return LineRequest::kUnknown;
    }
    return done ? LineRequest::kDone : LineRequest::kFailed;
}

int32_t serial_write_command(const core::LocalChannel& channel, const int32_t* request, void* buffer, uint32_t length,
                             uint32_t* errorOut, trace::ReadNote* requestRead) {
    if (buffer) return serial_write(channel, buffer, length, ZEVR_ERR_COMMAND_WRITE, errorOut);
    // No request to perform: the error-out value is whatever the thread had.
    if (!request) return failed(ZEVR_ERR_COMMAND_WRITE, errorOut);
    // The length is the request's value; the line's error flags, when asked
    // for, go to the error-out value only once the request is done.
    const int32_t requested = *request;
    trace::note_read(requestRead, static_cast<uint32_t>(requested));
    uint32_t lineErrors = 0;
    ZevrComStat lineStatus = {};
    if (serial_line_request(channel, requested, &length, &lineErrors, &lineStatus, nullptr) != LineRequest::kDone)
        return failed(ZEVR_ERR_COMMAND_WRITE, errorOut);
    core::set_error_out(errorOut, lineErrors);
    return ZEVR_SERIAL_REQUEST_DONE;
}

}  // namespace io
}  // namespace zevr
