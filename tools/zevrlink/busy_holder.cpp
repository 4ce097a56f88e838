// busy_holder.cpp - a busy device's holder, from the region.
#include "busy_holder.h"

#include "core/connection_name.h"
#include "platform_text.h"
#include "region_reading.h"

namespace cli {

void report_busy_holder(Output& out, const std::string& name) {
    const Reading reading = read_region();
    if (!reading.present) return;
    // The device the library opens for this name, by the library's own rule.
    zevr::core::ConnectionTarget target;
    if (!zevr::core::resolve_connection_name(library_text(name).c_str(), reading.snapshot.platformKind, &target)) {
        return;
    }
    const std::string path = printable_text(target.devicePath, sizeof target.devicePath);
    Json holders = Json::array();
    for (const SlotFacts& fact : facts_of(reading.snapshot)) {
        const SlotView& slot = *fact.slot;
        if (slot.devicePath != path) continue;
        const std::string process = "process " + std::to_string(slot.owner);
        std::string line = fact.live ? "held by " + (fact.image.empty() ? process : fact.image + ", " + process)
                                     : "held by " + process + ", which has ended";
        if (!fact.started.empty()) line += " (started " + fact.started + ")";
        line += ", as channel " + std::to_string(slot.channel);
        out.detail_line(line);
        Json holder = Json::object();
        holder.set("channel", Json::number(static_cast<int64_t>(slot.channel)))
            .set("pid", Json::number(static_cast<int64_t>(slot.owner)))
            .set("program", Json::string(fact.image))
            .set("started", Json::string(fact.started))
            .set("live", Json::boolean(fact.live));
        holders.push(holder);
    }
    out.error_member("holders", holders);
}

}  // namespace cli
