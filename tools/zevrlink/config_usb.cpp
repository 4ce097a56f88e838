// config_usb.cpp - the system-wide USB time-out. It lives in the library's
// shared region, which lasts only while some program has the library loaded:
// the next program to load it alone starts at the default again.
#include "config_views.h"
#include "core/shared_state.h"
#include "zevrlink.h"

namespace cli {

const std::vector<Option>& usb_options() {
    static const std::vector<Option> options = {Option::UsbTimeout};
    return options;
}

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

void check_usb_changes(const Invocation& inv) { inv.u32(Option::UsbTimeout, 0); }

int config_usb(Invocation& inv, Channel& channel) {
    Output& out = *inv.out;
    uint32_t timeoutMs = 0;
    if (!read_timeout(out, channel.number(), &timeoutMs)) return kExitFailed;
    if (inv.has(Option::UsbTimeout)) {
        ZevrUsbTimeoutRecord record = {inv.u32(Option::UsbTimeout, 0)};
        uint32_t error = 0;
        int32_t result = ZEVORCommSetConfig(channel.number(), nullptr, &record, nullptr, &error);
        if (result < 0) return out.fail_call("ZEVORCommSetConfig", result, error);
        out.say("USB time-out was %u ms", timeoutMs);
        out.result().set("previousUsbTimeoutMs", Json::number(int64_t{timeoutMs}));
        if (!read_timeout(out, channel.number(), &timeoutMs)) return kExitFailed;
    }
    out.say(
        "USB time-out: %u ms, for every USB channel of every program, but only while some program has "
        "ZEVRLINK loaded: the next program to load it alone starts at %u ms",
        timeoutMs, zevr::core::kDefaultUsbTimeoutMs);
    out.result()
        .set("usbTimeoutMs", Json::number(int64_t{timeoutMs}))
        .set("defaultUsbTimeoutMs", Json::number(int64_t{zevr::core::kDefaultUsbTimeoutMs}));
    return kExitOk;
}

}  // namespace cli
