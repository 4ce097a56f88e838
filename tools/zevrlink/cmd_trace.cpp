// cmd_trace.cpp - every program's calls into the library, live: takes the
// recorder's lease, shows each record as it is drained, and at the end
// turns recording off, drains what is pending and says what was missed.
#include <stdio.h>

#include <vector>

#include "commands.h"
#include "platform_text.h"
#include "system_view.h"
#include "trace/trace_reader.h"
#include "trace_view.h"

namespace cli {

namespace {

using zevr::core::TraceRecord;
using zevr::trace::TraceReader;

constexpr uint32_t kPollMs = 5;
constexpr uint32_t kRenewMs = 100;
// After recording is turned off, calls already past the switch may still
// write their records; they are waited for this long at least.
constexpr uint32_t kSettleMs = 50;

struct Filter {
    bool byPid = false;
    uint32_t pid = 0;
    bool byChannel = false;
    int32_t channel = 0;

    bool passes(const TraceRecord& record) const {
        return (!byPid || record.processId == pid) && (!byChannel || record.channel == channel);
    }
};

class Shower {
public:
    Shower(Output& out, const Filter& filter, uint64_t limit, const TraceClock& clock)
        : out_(out), filter_(filter), limit_(limit), clock_(clock) {}

    void show(const TraceRecord* records, size_t count) {
        for (size_t i = 0; i < count && !full() && !closed_; ++i) {
            if (!filter_.passes(records[i])) continue;
            ++shown_;
            if (out_.json()) {
                write_text(stdout, trace_json(records[i], clock_).text() + "\n");
            } else if (!out_.quiet()) {
                write_text(stdout, trace_line(records[i], clock_) + "\n");
            }
        }
        // A reader that has gone (`zevrlink trace | head`) ends the trace.
        if (fflush(stdout) != 0 || ferror(stdout)) closed_ = true;
    }
    bool full() const { return limit_ != 0 && shown_ >= limit_; }
    bool closed() const { return closed_; }
    uint64_t shown() const { return shown_; }

private:
    Output& out_;
    Filter filter_;
    uint64_t limit_;
    const TraceClock& clock_;
    uint64_t shown_ = 0;
    bool closed_ = false;
};

uint64_t ms_to_ticks(uint64_t milliseconds) { return milliseconds * ticks_per_second() / 1000; }

bool tracer_running(uint32_t processId) { return process_running(processId, 0); }

}  // namespace

int run_trace(Invocation& inv) {
    Output& out = *inv.out;
    Filter filter;
    if (inv.has("pid")) {
        filter.byPid = true;
        filter.pid = inv.u32("pid", 0);
    }
    if (inv.has("channel")) {
        filter.byChannel = true;
        filter.channel = inv.i32("channel", 0);
    }
    const uint64_t limit = inv.u32("count", 0);
    const uint64_t seconds = inv.u32("seconds", 0);

    RegionView region;
    if (!region.open(true)) return out.fail("cannot trace: " + region.error());
    TraceReader reader(region.writable_state()->trace, ticks_per_second());
    const uint32_t self = own_process_id();
    uint32_t holder = 0;
    const uint64_t started = clock_ticks();
    if (!reader.start(self, started, tracer_running, &holder))
        return out.fail("another trace is running (process " + std::to_string(holder) + ")");
    const TraceClock clock(started, ticks_per_second(), unix_microseconds());
    catch_interrupt();
    // Whoever reads the records may stop first: recording still goes off and
    // the lease is let go.
    survive_closed_output();
    // On stderr, so that stdout holds records only; a script waits for it.
    if (!out.quiet()) {
        write_text(stderr, "tracing every program's calls into ZEVRLINK; Ctrl-C ends\n");
        fflush(stderr);  // a file or pipe may buffer even the error stream
    }

    Shower shower(out, filter, limit, clock);
    std::vector<TraceRecord> records(256);
    uint64_t lastRenew = started;
    for (;;) {
        const uint64_t now = clock_ticks();
        if (now - lastRenew >= ms_to_ticks(kRenewMs)) {
            reader.renew(now);
            lastRenew = now;
        }
        const size_t got = reader.read(now, records.data(), records.size());
        shower.show(records.data(), got);
        if (shower.full() || shower.closed() || interrupted() ||
            (seconds && now - started >= seconds * ticks_per_second()))
            break;
        if (got == 0) pause_milliseconds(kPollMs);
    }

    // Pending records: those of calls that were past the switch when it went off.
    reader.stop_recording();
    const uint64_t stopped = clock_ticks();
    const uint64_t giveUp = stopped + ms_to_ticks(TraceReader::kIncompleteMilliseconds + 100);
    for (;;) {
        const uint64_t now = clock_ticks();
        const size_t got = reader.read(now, records.data(), records.size());
        shower.show(records.data(), got);
        if ((reader.drained() && now - stopped >= ms_to_ticks(kSettleMs)) || now >= giveUp || shower.closed()) break;
        if (got == 0) pause_milliseconds(kPollMs);
    }
    const uint32_t missed = reader.dropped();
    const uint32_t lost = reader.lost();
    reader.release(self);

    out.result()
        .set("records", Json::number(static_cast<int64_t>(shower.shown())))
        .set("missed", Json::number(static_cast<int64_t>(missed)))
        .set("lost", Json::number(static_cast<int64_t>(lost)));
    if (!out.json() && !out.quiet()) {
        fflush(stdout);
        write_text(stderr, "trace: " + std::to_string(shower.shown()) + " records shown, " + std::to_string(missed) +
                               " missed (the ring was full), " + std::to_string(lost) +
                               " lost (never written whole)\n");
    }
    return kExitOk;
}

}  // namespace cli
