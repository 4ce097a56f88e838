// raw_primitives.cpp - the four raw exports (raw_primitives.h), each behind
// the recorder's hook.
#include "io/raw_primitives.h"

#include "trace/trace_hook.h"

using namespace zevr;

namespace {

bool opened_as(int32_t channel, int32_t kind) {
    return core::channel_in_range(channel) && core::local_kind(core::local_channel(channel)) == kind;
}

void describe_command(trace::CallFacts& facts, int32_t channel, const int32_t* request, void* buffer,
                      uint32_t length, uint32_t* errorOut) {
    facts.channel(channel).arg(trace::kArgLength, length).error_out(errorOut);
    // Only a serial command write without a buffer reads the request.
    if (!buffer && request && opened_as(channel, core::kSerial))
        facts.arg(trace::kArgRequest, static_cast<uint32_t>(*request));
}

// The port address is read only on the port-driver channel, as the call does.
template <typename Buffer>
void describe_data(trace::CallFacts& facts, int32_t channel, const uint16_t* portAddress, Buffer* /*buffer*/,
                   uint32_t length, uint32_t* errorOut) {
    facts.channel(channel).arg(trace::kArgLength, length).error_out(errorOut);
    if (portAddress && opened_as(channel, core::kPortDriver)) facts.arg(trace::kArgAddress, *portAddress);
}

void describe_status(trace::CallFacts& facts, int32_t channel, void* /*reserved*/, void* /*buffer*/,
                     uint32_t length, uint32_t* errorOut) {
    facts.channel(channel).arg(trace::kArgLength, length).error_out(errorOut);
}

inline __attribute__((always_inline)) int32_t read_status(int32_t channel, void* /*reserved*/, void* buffer,
                                                         uint32_t length, uint32_t* errorOut) {
    return io::read_status(channel, buffer, length, errorOut);
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommWriteCommand(int32_t channel, const int32_t* request, void* buffer,
                                                   uint32_t length, uint32_t* errorOut) {
    return trace::traced<trace::kCallWriteCommand, io::write_command, describe_command>(channel, request, buffer,
                                                                                  length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommWriteData(int32_t channel, const uint16_t* portAddress, const void* buffer,
                                                uint32_t length, uint32_t* errorOut) {
    return trace::traced<trace::kCallWriteData, io::write_data, describe_data<const void>>(channel, portAddress, buffer,
                                                                                     length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadData(int32_t channel, const uint16_t* portAddress, void* buffer,
                                               uint32_t length, uint32_t* errorOut) {
    return trace::traced<trace::kCallReadData, io::read_data, describe_data<void>>(channel, portAddress, buffer, length,
                                                                            errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadStatus(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                 uint32_t* errorOut) {
    return trace::traced<trace::kCallReadStatus, read_status, describe_status>(channel, reserved, buffer, length,
                                                                               errorOut);
}
