// cmd_control.cpp - control requests and the transport reset.
#include <string.h>

#include "commands.h"
#include "connection.h"
#include "utf8.h"
#include "zevrlink.h"

namespace cli {

namespace {

// Sends one control request over a channel, or resets its transport, and reports the answer as
// text and JSON. The connection kind and the request number together decide how the reply is read:
// a serial clear-errors request gives line status, another serial request only a confirmation, and
// other kinds a status in hex. Both commands record the result code before testing it, so a failed
// call still shows it in the JSON, and both end through the channel's close.
constexpr int32_t kUsbReplyLength = 8;
constexpr int32_t kLineStatusLength = 12;

void report_line_status(Output& out, const uint8_t* reply, int32_t replyLength, uint32_t errors) {
    Json& json = out.result();
    json.set("lineErrors", Json::number(int64_t{errors}));
    uint32_t copied =
        static_cast<uint32_t>(replyLength) < kLineStatusLength ? static_cast<uint32_t>(replyLength) : kLineStatusLength;
    json.set("lineStatus", Json::string(hex_bytes(reply, copied)));
    if (copied < kLineStatusLength) {
        out.say("line errors 0x%08x; line status: %s", errors, hex_bytes(reply, copied).c_str());
        return;
    }
    ZevrComStat status;
    memcpy(&status, reply, sizeof status);
    json.set("inQueue", Json::number(int64_t{status.inQueue})).set("outQueue", Json::number(int64_t{status.outQueue}));
    out.say("line errors 0x%08x; line status flags 0x%08x, %u bytes waiting in, %u waiting out", errors, status.flags,
            status.inQueue, status.outQueue);
}

}  // namespace

int run_control(Invocation& inv) {
    Output& out = *inv.out;
    const std::string& name = inv.args[0];
    ConnectionKind kind = connection_kind(name);
    int32_t request = inv.i32(Option::Request, 0);
    uint32_t value = inv.u32(Option::Value, 0);
    bool serialStatus = kind == ConnectionKind::Serial && request == ZEVR_SERIAL_CLEAR_ERRORS;
    // The serial line status is the longest reply of any request.
    int32_t replyLength = static_cast<int32_t>(
        inv.u32(Option::ReplyLength, serialStatus ? kLineStatusLength : kUsbReplyLength, 0, kLineStatusLength));
    uint8_t reply[16] = {};

    Channel channel(out);
    if (!channel.open(name)) return kExitFailed;
    uint32_t error = 0;
    int32_t result = ZEVORCommSendControl(channel.number(), request, inv.has(Option::Value) ? &value : nullptr, nullptr,
                                          reply, &replyLength, &error);
    out.result()
        .set("name", Json::string(name))
        .set("request", Json::number(int64_t{request}))
        .set("result", Json::number(int64_t{result}));
    if (result < 0) return channel.close(out.fail_call("ZEVORCommSendControl", result, error));

    if (serialStatus) {
        // The error-out value holds the line's error flags here.
        report_line_status(out, reply, replyLength, error);
    } else if (kind == ConnectionKind::Serial) {
        out.say("serial request %d done", request);
    } else {
        size_t copied = replyLength > 0 ? static_cast<size_t>(replyLength) : 0;
        out.result().set("status", Json::string(hex_bytes(reply, copied)));
        out.say("control request %d done; status: %s", request, hex_bytes(reply, copied).c_str());
    }
    return channel.close(kExitOk);
}

int run_reset(Invocation& inv) {
    Output& out = *inv.out;
    Channel channel(out);
    if (!channel.open(inv.args[0])) return kExitFailed;
    uint32_t error = 0;
    int32_t result = ZEVORCommResetTransportChannel(channel.number(), nullptr, &error);
    out.result().set("name", Json::string(inv.args[0])).set("result", Json::number(int64_t{result}));
    if (result < 0) return channel.close(out.fail_call("ZEVORCommResetTransportChannel", result, error));
    out.say("transport of %s reset", escape_controls(inv.args[0]).c_str());
    return channel.close(kExitOk);
}

}  // namespace cli
