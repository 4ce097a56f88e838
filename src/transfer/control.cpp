// control.cpp - ZEVORCommSendControl and ZEVORCommResetTransportChannel.
#include "core/channel_entry.h"
#include "core/local_channels.h"
#include "core/result_codes.h"
#include "io/raw_primitives.h"
#include "io/raw_serial.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"
#include "transfer/command_block.h"
#include "transfer/refused_kind.h"
#include "transfer/sequence.h"
#include "trace/trace_hook.h"
#include "zevrlink.h"

using namespace zevr;
using namespace zevr::core;
using namespace zevr::transfer;

namespace {

constexpr uint32_t kLineStatusSize = sizeof(ZevrComStat);

// Three outcomes come back from the line request. An unknown request is refused before the reply
// is touched, clearing errors has its own answer below, and the rest give ZEVR_OK or a write error
// with the system error stored.
int32_t serial_control(const LocalChannel& local, int32_t request, const uint32_t* value, void* reply,
                       int32_t* replyLength, uint32_t* errorOut, trace::ReadNote* valueRead) {
    // The line's error flags go straight into the caller's error-out value.
    ZevrComStat lineStatus = {};
    const io::LineRequest done = io::serial_line_request(local, request, value, errorOut, &lineStatus, valueRead);
    if (done == io::LineRequest::kUnknown) return ZEVR_ERR_NOT_OFFERED;
    if (request == ZEVR_SERIAL_CLEAR_ERRORS) {
        // Copied whether or not the line answered; no system error is stored.
        if (reply && replyLength) {
            // The length counts as unsigned here, unlike in copy_status: 4 copies 4 bytes, while
            // -1 becomes 0xFFFFFFFF and is cut to the whole record. The caller's length is not
            // updated.
            uint32_t count = static_cast<uint32_t>(*replyLength);
            if (count > kLineStatusSize) count = kLineStatusSize;
            memcpy(reply, &lineStatus, count);
        }
        return done == io::LineRequest::kDone ? ZEVR_OK : ZEVR_ERR_COMMAND_WRITE;
    }
    if (done == io::LineRequest::kDone) return ZEVR_OK;
    set_error_out(errorOut, platform::last_error());
    return ZEVR_ERR_COMMAND_WRITE;
}

// A control request is a command block followed by a status read, with no data step between them
// as in a framed transfer. Requests other than 0 are refused before a sequence number is used up.
int32_t usb_control(int32_t channel, int32_t request, void* reply, int32_t* replyLength, uint32_t* errorOut) {
    if (request != 0) return ZEVR_ERR_NOT_OFFERED;
    uint8_t block[kCommandBlockSize];
    // Length, address and timeout field stay zero. The sequence value shares its byte with 0xC0,
    // so 5 is sent as 0xC5.
    build_command_block(block, ZEVR_BLOCK_CONTROL, next_sequence(), 0, 0, 0);
    // The raw steps as the exports run them, without a trace record of their own.
    const int32_t written = io::write_command(channel, nullptr, block, sizeof(block), errorOut);
    if (written < 0) return written;
    // Zeroed so that bytes a short status read leaves untouched reach the caller as zero.
    uint8_t record[kStatusRecordSize] = {};
    const int32_t statusRead = io::read_status(channel, record, sizeof(record), errorOut);
    if (statusRead < 0) return statusRead;
    // With a null reply or length nothing is copied and the call still succeeds; a length of 20
    // copies 8 bytes and is set to 8.
    copy_status(record, reply, replyLength);
    return ZEVR_OK;
}

int32_t send_control(int32_t channel, int32_t request, const uint32_t* value, void* /*reserved*/, void* reply,
                     int32_t* replyLength, uint32_t* errorOut, trace::ReadNote* valueRead) {
    const ChannelEntry entry = channel_entry(channel, errorOut);
    switch (entry.kind) {
    case kSerial: return serial_control(*entry.local, request, value, reply, replyLength, errorOut, valueRead);
    case kUsbPipe: return usb_control(channel, request, reply, replyLength, errorOut);
    default: return refused_kind(entry.kind);
    }
}

int32_t reset_transport(int32_t channel, void* /*reserved*/, uint32_t* errorOut) {
    const ChannelEntry entry = channel_entry(channel, errorOut);
    switch (entry.kind) {
    case kUsbPipe: {
        uint32_t returned = 0;
        if (platform::device_io_control(entry.local->handle, driver::kIoctlResetTransport, nullptr, 0, nullptr, 0,
                                        &returned))
            return ZEVR_OK;
        set_error_out(errorOut, platform::last_error());
        return ZEVR_ERR_RESET;
    }
    default: return refused_kind(entry.kind);
    }
}

// Only the serial requests that use the value read it.
void describe_control(trace::CallFacts& facts, const trace::ReadNote& valueRead, int32_t channel, int32_t request,
                      const uint32_t* /*value*/, void* /*reserved*/, void* /*reply*/, int32_t* /*replyLength*/,
                      uint32_t* errorOut) {
    // The request number is recorded under the length argument.
    facts.channel(channel).arg(trace::kArgLength, static_cast<uint32_t>(request)).error_out(errorOut);
    // Taken from the note, not through the caller's pointer again, because the description runs
    // after the call, when that memory may have changed.
    if (valueRead.taken) facts.arg(trace::kArgAddress, valueRead.value);
}

void describe_reset(trace::CallFacts& facts, int32_t channel, void* /*reserved*/, uint32_t* errorOut) {
    facts.channel(channel).error_out(errorOut);
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommSendControl(int32_t channel, int32_t request, const uint32_t* value,
                                                  void* reserved, void* reply, int32_t* replyLength,
                                                  uint32_t* errorOut) {
    return trace::traced_noting<trace::kCallSendControl, send_control, describe_control>(
        channel, request, value, reserved, reply, replyLength, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommResetTransportChannel(int32_t channel, void* reserved, uint32_t* errorOut) {
    return trace::traced<trace::kCallResetTransportChannel, reset_transport, describe_reset>(channel, reserved,
                                                                                             errorOut);
}
