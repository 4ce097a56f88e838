// config_port.cpp - the port driver's information and settings blocks.
#include <string.h>

#include <vector>

#include "config_views.h"
#include "zevrlink.h"

namespace cli {

const std::vector<Option>& port_options() {
    static const std::vector<Option> options = {Option::PortSettings};
    return options;
}

namespace {

// A port-driver channel answers 61 for success and anything else for a refusal.
bool port_call(Output& out, bool write, int32_t channel, ZevrPortConfigRecord& record) {
    uint32_t error = 0;
    int32_t result = write ? ZEVORCommSetConfig(channel, nullptr, &record, nullptr, &error)
                           : ZEVORCommGetConfig(channel, nullptr, &record, nullptr, &error);
    if (result == ZEVR_PORT_CONFIG_SIZE) return true;
    const char* call = write ? "ZEVORCommSetConfig" : "ZEVORCommGetConfig";
    // This result is reported together with the call's error word; the others go out as a port
    // answer, without it.
    if (result == ZEVR_ERR_NULL_POINTER) {
        out.fail_call(call, result, error);
    } else {
        out.fail_port(call, result);
    }
    return false;
}

// The driver data --port-settings gives, or none.
std::vector<uint8_t> settings_of(const Invocation& inv) {
    if (!inv.has(Option::PortSettings)) return {};
    std::vector<uint8_t> settings = parse_hex_bytes({inv.value(Option::PortSettings)}, "--port-settings");
    if (settings.size() != sizeof(ZevrPortSettingsBlock::driverData)) {
        throw UsageError("--port-settings: the settings block holds 21 bytes of driver data");
    }
    return settings;
}

}  // namespace

void check_port_changes(const Invocation& inv) { settings_of(inv); }

int config_port(Invocation& inv, Channel& channel) {
    Output& out = *inv.out;
    const std::vector<uint8_t> settings = settings_of(inv);
    ZevrPortConfigRecord record;
    memset(&record, 0, sizeof record);
    if (!port_call(out, false, channel.number(), record)) return kExitFailed;
    if (!settings.empty()) {
        memcpy(record.settings.driverData, settings.data(), settings.size());
        if (!port_call(out, true, channel.number(), record)) return kExitFailed;
        out.say("settings written");
        if (!port_call(out, false, channel.number(), record)) return kExitFailed;
    }
    std::string info = hex_bytes(record.info.driverData, sizeof record.info.driverData);
    std::string setting = hex_bytes(record.settings.driverData, sizeof record.settings.driverData);
    out.say("information block: status %d\n  %s", record.info.status, info.c_str());
    out.say("settings block: status %d\n  %s", record.settings.status, setting.c_str());
    Json infoJson = Json::object();
    infoJson.set("status", Json::number(int64_t{record.info.status})).set("data", Json::string(info));
    Json settingsJson = Json::object();
    settingsJson.set("status", Json::number(int64_t{record.settings.status})).set("data", Json::string(setting));
    out.result().set("info", infoJson).set("settings", settingsJson);
    return kExitOk;
}

}  // namespace cli
