// raw_primitives.cpp - the four raw exports (raw_primitives.h), each behind
// the recorder's hook.
#include "io/raw_primitives.h"

#include "trace/trace_hook.h"

using namespace zevr;

namespace {

// Only a serial command write without a buffer reads the request.
void describe_command(trace::CallFacts& facts, const trace::ReadNote& requestRead, int32_t channel,
                      const int32_t* /*request*/, void* /*buffer*/, uint32_t length, uint32_t* errorOut) {
    facts.channel(channel).arg(trace::kArgLength, length).error_out(errorOut);
    // With a buffer given, or on a channel that is not serial, the note stays untaken and the
    // record carries no request argument.
    if (requestRead.taken) facts.arg(trace::kArgRequest, requestRead.value);
}

// Only a port-driver channel with bytes to move reads the port address.
template <typename Buffer>
void describe_data(trace::CallFacts& facts, const trace::ReadNote& portRead, int32_t channel,
                   const uint16_t* /*portAddress*/, Buffer* /*buffer*/, uint32_t length, uint32_t* errorOut) {
    facts.channel(channel).arg(trace::kArgLength, length).error_out(errorOut);
    // The value comes from the note, so describing the call never dereferences the caller's
    // pointer. A zero length leaves the note untaken even on a port-driver channel.
    if (portRead.taken) facts.arg(trace::kArgAddress, portRead.value);
}

void describe_status(trace::CallFacts& facts, int32_t channel, void* /*reserved*/, void* /*buffer*/, uint32_t length,
                     uint32_t* errorOut) {
    facts.channel(channel).arg(trace::kArgLength, length).error_out(errorOut);
}

inline __attribute__((always_inline)) int32_t read_status(int32_t channel, void* /*reserved*/, void* buffer,
                                                          uint32_t length, uint32_t* errorOut) {
    return io::read_status(channel, buffer, length, errorOut);
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommWriteCommand(int32_t channel, const int32_t* request, void* buffer,
                                                   uint32_t length, uint32_t* errorOut) {
    return trace::traced_noting<trace::kCallWriteCommand, io::write_command, describe_command>(channel, request, buffer,
                                                                                               length, errorOut);
}

// The result on success differs by kind: serial returns the count written, USB the length asked
// for, and the port driver the number of single-byte requests completed. Only the port driver uses
// portAddress.
extern "C" int32_t ZEVR_CALL ZEVORCommWriteData(int32_t channel, const uint16_t* portAddress, const void* buffer,
                                                uint32_t length, uint32_t* errorOut) {
    return trace::traced_noting<trace::kCallWriteData, io::write_data, describe_data<const void>>(
        channel, portAddress, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadData(int32_t channel, const uint16_t* portAddress, void* buffer,
                                               uint32_t length, uint32_t* errorOut) {
    return trace::traced_noting<trace::kCallReadData, io::read_data, describe_data<void>>(channel, portAddress, buffer,
                                                                                          length, errorOut);
}

// Serial takes status from the same incoming stream as data, so the order of reads matters there;
// USB uses a separate pipe. Port-driver channels answer ZEVR_ERR_NOT_OFFERED.
extern "C" int32_t ZEVR_CALL ZEVORCommReadStatus(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                 uint32_t* errorOut) {
    return trace::traced<trace::kCallReadStatus, read_status, describe_status>(channel, reserved, buffer, length,
                                                                               errorOut);
}
