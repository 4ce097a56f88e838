// raw_serial.h - raw I/O on a COM port (raw_serial.cpp): the serial branch of
// the raw primitives, and the serial-line requests that the command write and
// the control request both offer.
#ifndef ZEVR_IO_RAW_SERIAL_H
#define ZEVR_IO_RAW_SERIAL_H

#include <stdint.h>

#include "core/local_channels.h"
#include "trace/read_note.h"
#include "zevrlink.h"

namespace zevr {
namespace io {

// The COM port is one byte stream each way; failure is the code to return.
// requestRead notes the request where it is read, for the trace record.
int32_t serial_write_command(const core::LocalChannel& channel, const int32_t* request, void* buffer, uint32_t length,
                             uint32_t* errorOut, trace::ReadNote* requestRead);
int32_t serial_write(const core::LocalChannel& channel, const void* buffer, uint32_t length, int32_t failure,
                     uint32_t* errorOut);
int32_t serial_read(const core::LocalChannel& channel, void* buffer, uint32_t length, int32_t failure,
                    uint32_t* errorOut);

enum class LineRequest { kDone, kFailed, kUnknown };

// One serial-line request: ZEVR_SERIAL_ESCAPE or ZEVR_SERIAL_PURGE with the
// value (null stands for 0; read only by these two), or
// ZEVR_SERIAL_CLEAR_ERRORS, which stores the line's error flags in
// lineErrors (unless null) and fills lineStatus. kFailed leaves the system's
// error value for last_error().
// Only the requests that use the value read it; valueRead notes it there.
LineRequest serial_line_request(const core::LocalChannel& channel, int32_t request, const uint32_t* value,
                                uint32_t* lineErrors, ZevrComStat* lineStatus, trace::ReadNote* valueRead);

}  // namespace io
}  // namespace zevr

#endif
