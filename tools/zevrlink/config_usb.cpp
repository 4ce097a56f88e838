// config_usb.cpp - the system-wide USB time-out.
#include "config_views.h"
#include "zevrlink.h"

namespace cli {

// Reads the USB time-out through an open channel, sets a new one when the option is given, and
// reports the value in effect. The old value is read in either case, but it is reported as the
// previous one only once the write has succeeded.
const char* const kUsbOptions[] = {"usb-timeout", nullptr};

namespace {

bool read_timeout(Output& out, int32_t channel, uint32_t* timeoutMs) {
    // The whole record is this one value, so setting it needs no merge with what was read.
    ZevrUsbTimeoutRecord record = {0};
    uint32_t error = 0;
    int32_t result = ZEVORCommGetConfig(channel, nullptr, &record, nullptr, &error);
    if (result < 0) {
        out.fail_call("ZEVORCommGetConfig", result, error);
        return false;
    }
    *timeoutMs = record.timeoutMs;
    return true;
}

}  // namespace

int config_usb(Invocation& inv, Channel& channel) {
    Output& out = *inv.out;
    uint32_t timeoutMs = 0;
    if (!read_timeout(out, channel.number(), &timeoutMs)) return kExitFailed;
    if (inv.has("usb-timeout")) {
        ZevrUsbTimeoutRecord record = {inv.u32("usb-timeout", 0)};
        uint32_t error = 0;
        int32_t result = ZEVORCommSetConfig(channel.number(), nullptr, &record, nullptr, &error);
        if (result < 0) return out.fail_call("ZEVORCommSetConfig", result, error);
        out.say("USB time-out was %u ms", timeoutMs);
        out.result().set("previousUsbTimeoutMs", Json::number(int64_t{timeoutMs}));
        // Overwrites the old value, which is why that was reported just above.
        if (!read_timeout(out, channel.number(), &timeoutMs)) return kExitFailed;
    }
    out.say("USB time-out: %u ms (one setting for every USB channel of every program)", timeoutMs);
    out.result().set("usbTimeoutMs", Json::number(int64_t{timeoutMs}));
    return kExitOk;
}

}  // namespace cli
