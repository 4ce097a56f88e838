// cmd_status.cpp - who holds what, system-wide: the library's channel table
// and shared values, read from its region without writing it.
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "platform_text.h"
#include "region_reading.h"
#include "system_view.h"

namespace cli {

namespace {

constexpr uint32_t kWatchIntervalMs = 1000;

std::string platform_text(int32_t kind) {
    switch (kind) {
    case 0: return "9x family 4.0: the port access library";
    case 1: return "9x family: the port driver";
    case 2: return "NT family: the port driver";
    case 3: return "NT 4.0: the port driver";
    default: return "unknown";
    }
}

// The region's initialisation as its initClaim says: who initialises it (or
// did), and whether that process still runs.
struct Initialisation {
    const char* state;  // "fresh", "initialising", "ready" or "unknown"
    uint32_t pid;       // 0 while fresh
    bool live;
    std::string image;
};

Initialisation initialisation_of(uint64_t claim) {
    const int32_t kind = zevr::core::claim_kind(claim);
    Initialisation facts = {"unknown", zevr::core::claim_owner(claim), false, ""};
    if (claim == 0) {
        facts.state = "fresh";
    } else if (kind == zevr::core::kRegionInitialising) {
        facts.state = "initialising";
    } else if (kind == zevr::core::kRegionReady) {
        facts.state = "ready";
    }
    if (facts.pid != 0) facts.live = process_running(facts.pid, zevr::core::claim_tag(claim));
    if (facts.live) facts.image = process_image(facts.pid);
    return facts;
}

// A line on an initialisation that is not over; none once the region is ready.
std::string initialisation_text(const Initialisation& init) {
    if (strcmp(init.state, "fresh") == 0) return "not initialised yet\n";
    if (strcmp(init.state, "initialising") != 0) return "";
    const std::string who = "being initialised by process " + std::to_string(init.pid);
    if (!init.live)
        return who + ", which has ended: the next program to load the library or open a channel takes it over\n";
    return who + " (" + (init.image.empty() ? "?" : init.image) +
           "), still running: a program loading the library meanwhile waits 5 s for it, then opens nothing "
           "(-17) until it is done\n";
}

// A tracer that died leaves the switch on and its lease running until the
// next call finds the lease run out: someone traces only while the lease runs
// and its holder does, as the next tracer judges it.
bool traced_now(const RegionSnapshot& snapshot) {
    return snapshot.tracerId != 0 && snapshot.recording != 0 &&
           static_cast<int64_t>(clock_ticks() - snapshot.leaseUntil) <= 0 && process_running(snapshot.tracerId, 0);
}

void fill_json(Json& result, const Reading& reading, const std::vector<SlotFacts>& facts) {
    const RegionSnapshot& snapshot = reading.snapshot;
    Json slots = Json::array();
    for (const SlotFacts& fact : facts) {
        const SlotView& slot = *fact.slot;
        Json entry = Json::object();
        entry.set("channel", Json::number(static_cast<int64_t>(slot.channel)))
            .set("kind", Json::string(kind_name(slot.kind)))
            .set("devicePath", Json::string(slot.devicePath))
            .set("ownerPid", Json::number(static_cast<int64_t>(slot.owner)))
            .set("ownerImage", Json::string(fact.image))
            .set("started", Json::string(fact.started))
            .set("shareCount", Json::number(static_cast<int64_t>(slot.shareCount)))
            .set("stale", Json::boolean(!fact.live))
            .set("settled", Json::boolean(slot.settled));
        slots.push(entry);
    }
    const bool traced = traced_now(snapshot);
    Json tracer = Json::object();
    tracer.set("pid", Json::number(static_cast<int64_t>(traced ? snapshot.tracerId : 0)))
        .set("recording", Json::boolean(traced))
        .set("dropped", Json::number(static_cast<int64_t>(snapshot.traceDropped)));
    const Initialisation init = initialisation_of(snapshot.initClaim);
    Json initialisation = Json::object();
    initialisation.set("state", Json::string(init.state))
        .set("pid", Json::number(static_cast<int64_t>(init.pid)))
        .set("live", Json::boolean(init.live));
    result.set("region", Json::string(reading.name))
        .set("loaded", Json::boolean(true))
        .set("layoutVersion", Json::number(static_cast<int64_t>(snapshot.layoutVersion)))
        .set("attachCount", Json::number(static_cast<int64_t>(snapshot.attachCount)))
        .set("otherPrograms", Json::boolean(snapshot.attachCount > 0))
        .set("slots", slots)
        .set("sequence", Json::number(static_cast<int64_t>(snapshot.sequence)))
        .set("usbTimeoutMs", Json::number(static_cast<int64_t>(snapshot.usbTimeoutMs)))
        .set("platformKind", Json::number(static_cast<int64_t>(snapshot.platformKind)))
        .set("tracer", tracer)
        .set("initialisation", initialisation);
}

void print_text(const Reading& reading, const std::vector<SlotFacts>& facts) {
    const RegionSnapshot& snapshot = reading.snapshot;
    write_text(stdout,
               "ZEVRLINK shared region " + reading.name + ", layout " + std::to_string(snapshot.layoutVersion) + "\n");
    // The count of programs that have the library loaded; this one has not.
    if (snapshot.attachCount <= 0) {
        write_text(stdout, "no program has ZEVRLINK loaded\n");
    } else {
        write_text(stdout, "loaded by " + std::to_string(snapshot.attachCount) +
                               (snapshot.attachCount == 1 ? " program" : " programs") +
                               " (a killed program stays counted)\n");
    }
    write_text(stdout, initialisation_text(initialisation_of(snapshot.initClaim)));
    if (facts.empty()) {
        write_text(stdout, "no channel is taken\n");
    } else {
        char line[512];
        snprintf(line, sizeof line, "\n%-7s %-11s %-14s %-7s %-22s %-23s %-6s %s\n", "channel", "kind", "device path",
                 "pid", "program", "started", "shares", "state");
        write_text(stdout, line);
        for (const SlotFacts& fact : facts) {
            const SlotView& slot = *fact.slot;
            // A slot still being filled names no device: only a full table frees it.
            std::string state = fact.live ? "live"
                                : slot.kind == zevr::core::kOpening
                                    ? "stale: holder gone, freed once the table is full"
                                    : "stale: holder gone, freed by the next open of its device";
            if (!slot.settled) state += " (changing)";
            snprintf(line, sizeof line, "%7d %-11s %-14s %-7u %-22s %-23s %6u %s\n", slot.channel,
                     kind_name(slot.kind).c_str(), slot.devicePath.c_str(), slot.owner,
                     fact.image.empty() ? "-" : fact.image.c_str(), fact.started.empty() ? "-" : fact.started.c_str(),
                     slot.shareCount, state.c_str());
            write_text(stdout, line);
        }
    }
    write_text(stdout, "\nsequence counter " + std::to_string(snapshot.sequence) + ", USB time-out " +
                           std::to_string(snapshot.usbTimeoutMs) + " ms, attach count " +
                           std::to_string(snapshot.attachCount) + ", platform class " +
                           std::to_string(snapshot.platformKind) + " (" + platform_text(snapshot.platformKind) + ")\n");
    if (traced_now(snapshot)) {
        write_text(stdout, "traced by process " + std::to_string(snapshot.tracerId) + "\n");
    }
}

}  // namespace

int run_status(Invocation& inv) {
    Output& out = *inv.out;
    const bool watch = inv.has(Option::Watch);
    if (watch) {
        catch_interrupt();
        // Every reading is a line of its own: no closing object after them.
        out.end_without_result();
    }
    for (;;) {
        // Mapped afresh each time: the last program may have ended, and the
        // next made the region anew, since the reading before.
        const Reading reading = read_region();
        if (!reading.present && !reading.missing) return out.fail(reading.error);
        const std::vector<SlotFacts> facts = reading.present ? facts_of(reading.snapshot) : std::vector<SlotFacts>();
        auto fill = [&](Json& json) {
            if (reading.present) {
                fill_json(json, reading, facts);
                return;
            }
            json.set("region", Json::string(reading.name))
                .set("loaded", Json::boolean(false))
                .set("otherPrograms", Json::boolean(false))
                .set("slots", Json::array());
        };
        auto print = [&] {
            if (reading.present) {
                print_text(reading, facts);
            } else {
                write_text(stdout, "no program has ZEVRLINK loaded (no shared region " + reading.name + ")\n");
            }
        };
        if (!watch) {
            if (!out.quiet() && !out.json()) print();
            fill(out.result());
            return kExitOk;
        }
        // Watching: one reading per interval, each a whole JSON line with --json.
        if (out.json()) {
            Json line = Json::object();
            line.set("time", Json::string(now_text()));
            fill(line);
            write_text(stdout, line.text() + "\n");
        } else if (!out.quiet()) {
            write_text(stdout, "\n--- " + now_text() + "\n");
            print();
        }
        fflush(stdout);
        for (uint32_t waited = 0; waited < kWatchIntervalMs && !interrupted(); waited += 50) pause_milliseconds(50);
        if (interrupted()) return kExitOk;
    }
}

}  // namespace cli
