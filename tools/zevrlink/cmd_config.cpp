// cmd_config.cpp - the configuration of a channel, by its kind.
#include <string.h>

#include "commands.h"
#include "config_views.h"
#include "zevrlink.h"

namespace cli {

namespace {

bool listed(const std::vector<Option>* options, Option option) {
    for (Option listedOption : *options) {
        if (option == listedOption) return true;
    }
    return false;
}

// Refuses changes that the channel's kind has no field for, and values it
// cannot take, before the channel is opened.
void check_options(const Invocation& inv, ConnectionKind kind) {
    const std::vector<Option>* allowed = kind == ConnectionKind::Serial       ? &serial_options()
                                         : kind == ConnectionKind::Usb        ? &usb_options()
                                         : kind == ConnectionKind::PortDriver ? &port_options()
                                                                              : nullptr;
    for (const auto& option : inv.options) {
        if (!allowed || !listed(allowed, option.first)) {
            throw UsageError(std::string("--") + option_name(option.first) + " does not apply to a " +
                             kind_words(kind) + " channel");
        }
    }
    switch (kind) {
    case ConnectionKind::Serial: check_serial_changes(inv); break;
    case ConnectionKind::Usb: check_usb_changes(inv); break;
    case ConnectionKind::PortDriver: check_port_changes(inv); break;
    default: break;
    }
}

}  // namespace

int run_config(Invocation& inv) {
    Output& out = *inv.out;
    ConnectionKind kind = connection_kind(inv.args[0]);
    check_options(inv, kind);
    Channel channel(out);
    if (!channel.open(inv.args[0])) return kExitFailed;
    out.result().set("name", Json::string(inv.args[0])).set("kind", Json::string(kind_words(kind)));
    int status;
    switch (kind) {
    case ConnectionKind::Serial: status = config_serial(inv, channel); break;
    case ConnectionKind::Usb: status = config_usb(inv, channel); break;
    case ConnectionKind::PortDriver: status = config_port(inv, channel); break;
    default: {
        // No record of its own: let the library say so.
        ZevrSerialConfigRecord record;
        memset(&record, 0, sizeof record);
        uint32_t error = 0;
        int32_t result = ZEVORCommGetConfig(channel.number(), nullptr, &record, nullptr, &error);
        status = result < 0 ? out.fail_call("ZEVORCommGetConfig", result, error)
                            : out.fail("ZEVORCommGetConfig answered " + std::to_string(result));
    }
    }
    return channel.close(status);
}

}  // namespace cli
