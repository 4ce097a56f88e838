// cmd_probe.cpp - which connection names open here, which are taken, which
// are absent.
#include <string>

#include "commands.h"
#include "core/connection_keywords.h"
#include "result_text.h"
#include "zevrlink.h"

namespace cli {

namespace {

// Tallies for the closing summary; each probed name raises exactly one of them.
struct Counts {
    int opened = 0;
    int busy = 0;
    int absent = 0;
    int other = 0;
};

// Opens and at once closes name, so that names sharing a device (tovusb-0,
// rixusb-0) do not find it busy because of the probe itself.
// Returns false when probing cannot go on (no free channel, no shared table).
bool probe_one(Output& out, const std::string& name, Json& list, Counts& counts) {
    uint32_t error = 0;
    int32_t result = ZEVORCommOpen(name.c_str(), nullptr, &error);
    Json entry = Json::object();
    entry.set("name", Json::string(name));
    std::string words;
    if (result >= 0) {
        uint32_t closeError = 0;
        int32_t closed = ZEVORCommClose(result, nullptr, &closeError);
        entry.set("state", Json::string("opened")).set("channel", Json::number(int64_t{result}));
        words = "opened (channel " + std::to_string(result) + ")";
        ++counts.opened;
        if (closed < 0) {
            entry.set("closeResult", Json::number(int64_t{closed}));
            words += ", but the close failed: " + std::string(result_text(closed).name);
        }
    } else if (result == ZEVR_ERR_BUSY) {
        entry.set("state", Json::string("busy"));
        words = "busy (open in another channel)";
        ++counts.busy;
    } else {
        ResultText text = result_text(result);
        bool absent = result == ZEVR_ERR_OPEN;
        entry.set("state", Json::string(absent ? "absent" : "failed"))
            .set("result", Json::number(int64_t{result}))
            .set("resultName", Json::string(text.name));
        words = std::string(absent ? "absent" : "failed") + " (" + std::to_string(result) + " " + text.name;
        if (error != 0) {
            std::string system = system_error_text(error);
            entry.set("systemError", Json::number(int64_t{error})).set("systemErrorText", Json::string(system));
            words += ", system error " + std::to_string(error) + ": " + system;
        }
        words += ")";
        ++(absent ? counts.absent : counts.other);
    }
    out.say("  %-14s %s", name.c_str(), words.c_str());
    list.push(entry);
    // Every further open would answer the same.
    if (result == ZEVR_ERR_NO_SLOT || result == ZEVR_ERR_NO_SHARED_TABLE) {
        out.fail_call("ZEVORCommOpen(\"" + name + "\")", result, error);
        return false;
    }
    return true;
}

}  // namespace

int run_probe(Invocation& inv) {
    Output& out = *inv.out;
    uint32_t units = inv.u32(Option::Units, 3, 0, 255);
    Json list = Json::array();
    Counts counts;
    bool going = true;
    // Every keyword that takes a unit, in the library's order of testing;
    // then the ones that take none.
    for (const zevr::core::ConnectionKeyword& keyword : zevr::core::kConnectionKeywords) {
        if (keyword.unit == zevr::core::UnitRule::kNone) continue;
        for (uint32_t unit = 0; going && unit <= units; ++unit) {
            going = probe_one(out, keyword.text + std::to_string(unit), list, counts);
        }
    }
    for (const zevr::core::ConnectionKeyword& keyword : zevr::core::kConnectionKeywords) {
        if (going && keyword.unit == zevr::core::UnitRule::kNone) going = probe_one(out, keyword.text, list, counts);
    }
    out.say("%d opened, %d busy, %d absent, %d failed otherwise", counts.opened, counts.busy, counts.absent,
            counts.other);
    out.result()
        .set("units", Json::number(int64_t{units}))
        .set("connections", list)
        .set("opened", Json::number(int64_t{counts.opened}))
        .set("busy", Json::number(int64_t{counts.busy}))
        .set("absent", Json::number(int64_t{counts.absent}));
    return going ? kExitOk : kExitFailed;
}

}  // namespace cli
