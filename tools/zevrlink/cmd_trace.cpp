// cmd_trace.cpp - every program's calls into the library, live: takes the
// recorder's lease, shows each record as it is drained, and at the end
// turns recording off, drains what is pending and says what was missed.
#include <stdio.h>

#include <vector>

#include "commands.h"
#include "platform_text.h"
#include "system_view.h"
#include "timeline_file.h"
#include "trace/trace_reader.h"
#include "trace_lines.h"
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
// Calls let in under this tracer's lease before recording went off (a long
// transfer) are waited for this long at most; those of an earlier tracer's
// are not this one's to wait for.
constexpr uint32_t kInFlightWaitMs = 10000;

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
    Shower(Output& out, const Filter& filter, uint64_t limit, const TraceClock& clock, TimelineFile& timeline)
        : out_(out), filter_(filter), limit_(limit), clock_(clock), lines_(clock), timeline_(timeline) {}

    void show(const TraceRecord* records, size_t count, const TraceReader& reader) {
        lines_.count_losses(reader.dropped(), reader.lost());
        for (size_t i = 0; i < count && !full() && !closed_; ++i) {
            if (!filter_.passes(records[i])) continue;
            ++shown_;
            if (out_.json() || timeline_.active()) {
                // The timeline takes the very line --json prints.
                const std::string line = lines_.line(records[i]).text();
                if (out_.json()) write_text(stdout, line + "\n");
                timeline_.take(line);
            }
            if (!out_.json() && !out_.quiet()) {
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
    TraceLines lines_;
    TimelineFile& timeline_;
    uint64_t shown_ = 0;
    bool closed_ = false;
};

uint64_t ms_to_ticks(uint64_t milliseconds) { return milliseconds * ticks_per_second() / 1000; }

bool tracer_running(uint32_t processId) { return process_running(processId, 0); }

void keep_lease(void* reader) { static_cast<TraceReader*>(reader)->keep_lease(clock_ticks()); }

// What the command line asks of a trace besides its timeline.
struct TraceLimits {
    Filter filter;
    uint64_t count = 0;    // records to show; 0 for no limit
    uint64_t seconds = 0;  // how long to trace; 0 for no limit
};

TraceLimits read_limits(const Invocation& inv) {
    TraceLimits limits;
    if (inv.has(Option::Pid)) {
        limits.filter.byPid = true;
        limits.filter.pid = inv.u32(Option::Pid, 0);
    }
    if (inv.has(Option::Channel)) {
        limits.filter.byChannel = true;
        limits.filter.channel = inv.i32(Option::Channel, 0);
    }
    limits.count = inv.u32(Option::Count, 0);
    limits.seconds = inv.u32(Option::Seconds, 0);
    return limits;
}

// Creates the --timeline file, when one is asked for; what went wrong, or empty.
std::string open_timeline(const Invocation& inv, TimelineFile& timeline) {
    if (!inv.has(Option::Timeline)) return std::string();
    const std::string& path = inv.value(Option::Timeline);
    if (path.empty() || path == "-") throw UsageError("--timeline needs a file (stdout holds the records)");
    return timeline.create(path);
}

// Ctrl-C, a reader of the output that goes away and the word to whoever waits
// for the trace to start.
void prepare_output(const Output& out) {
    catch_interrupt();
    // Whoever reads the records may stop first: recording still goes off and
    // the lease is let go.
    survive_closed_output();
    // On stderr, so that stdout holds records only; a script waits for it.
    if (!out.quiet()) {
        write_text(stderr, "tracing every program's calls into ZEVRLINK; Ctrl-C ends\n");
        fflush(stderr);  // a file or pipe may buffer even the error stream
    }
}

// Shows the records as they come, until Ctrl-C, --count, --seconds, a reader
// of the output gone or the tracer's place lost. True when the reader has gone.
bool show_live(TraceReader& reader, Shower& shower, uint64_t started, uint64_t seconds,
               std::vector<TraceRecord>& records) {
    bool readerGone = false;
    uint64_t lastLook = started;
    for (;;) {
        const uint64_t now = clock_ticks();
        if (now - lastLook >= ms_to_ticks(kRenewMs)) {
            lastLook = now;
            // After this whole program was held up (stopped, or swapped out)
            // for longer than the lease.
            reader.resume_recording();
            if (!reader.holds_place()) break;
            readerGone = output_closed();
        }
        const size_t got = reader.read(now, records.data(), records.size());
        shower.show(records.data(), got, reader);
        readerGone = readerGone || shower.closed();
        if (shower.full() || readerGone || interrupted() || (seconds && now - started >= seconds * ticks_per_second()))
            break;
        if (got == 0) pause_milliseconds(kPollMs);
    }
    return readerGone;
}

// The failure of a trace whose place another tracer took while it was held up.
int report_taken_over(Output& out, RegionView& region, const Shower& shower, TimelineFile& timeline) {
    // The one that took over may have ended already.
    const uint32_t other = __atomic_load_n(&region.writable_state()->trace.tracerId, __ATOMIC_RELAXED);
    const std::string taker = other ? "process " + std::to_string(other) : "another tracer";
    const std::string timelineProblem = timeline.finish(nullptr);
    if (!timelineProblem.empty()) out.fail("the timeline was not written: " + timelineProblem);
    return out.fail("the trace was taken over by " + taker + " while this one was held up; " +
                    std::to_string(shower.shown()) + " records shown");
}

// Turns recording off and shows the pending records: those of calls that
// were past the switch when it went off, a long transfer's among them; the
// lease stays kept until they are in. The calls still running at the end.
uint32_t drain_pending(const Output& out, TraceReader& reader, Shower& shower, bool readerGone,
                       std::vector<TraceRecord>& records) {
    reader.stop_recording();
    const uint64_t stopped = clock_ticks();
    const uint32_t interruptionsAtStop = interruptions();
    uint64_t callsDoneAt = 0;  // when no call let in under this lease was still running
    bool saidWaiting = false;
    while (!readerGone && !shower.full()) {
        const uint64_t now = clock_ticks();
        const size_t got = reader.read(now, records.data(), records.size());
        shower.show(records.data(), got, reader);
        readerGone = shower.closed();
        const uint32_t running = reader.calls_in_flight();
        // A Ctrl-C after the one that ended the trace ends the wait.
        const bool waitCut = interruptions() > interruptionsAtStop;
        if (running > 0 && !waitCut && now - stopped < ms_to_ticks(kInFlightWaitMs)) {
            callsDoneAt = 0;
            if (!saidWaiting && !out.quiet() && now - stopped >= ms_to_ticks(500)) {
                write_text(stderr, "trace: waiting for " + std::to_string(running) + " call" +
                                       (running == 1 ? "" : "s") + " still running (Ctrl-C ends the wait)\n");
                fflush(stderr);
                saidWaiting = true;
            }
        } else {
            if (callsDoneAt == 0) callsDoneAt = now;
            const uint64_t quiet = now - callsDoneAt;
            if ((reader.drained() && quiet >= ms_to_ticks(kSettleMs)) ||
                quiet >= ms_to_ticks(TraceReader::kIncompleteMilliseconds + 100))
                break;
        }
        if (got == 0) pause_milliseconds(kPollMs);
    }
    return readerGone || shower.full() ? 0 : reader.calls_in_flight();
}

// The counts of the trace: in the result, at the timeline's end and, as
// text, on stderr.
int report_trace(Output& out, const Shower& shower, const TimelineEnd& end, TimelineFile& timeline) {
    out.result()
        .set("records", Json::number(static_cast<int64_t>(shower.shown())))
        .set("missed", Json::number(static_cast<int64_t>(end.missed)))
        .set("lost", Json::number(static_cast<int64_t>(end.lost)))
        .set("unfinished", Json::number(static_cast<int64_t>(end.unfinished)))
        .set("lapses", Json::number(static_cast<int64_t>(end.lapses)))
        .set("endNs", Json::number(end.endNs));
    // Made whatever ended the trace: Ctrl-C, --count, --seconds, a reader gone.
    const std::string timelineProblem = timeline.finish(&end);
    if (!out.json() && !out.quiet()) {
        fflush(stdout);
        std::string summary = "trace: " + std::to_string(shower.shown()) + " records shown, " +
                              std::to_string(end.missed) + " missed (the ring was full, or the tracer was held up), " +
                              std::to_string(end.lost) + " lost (never written whole)";
        if (end.unfinished) {
            summary += ", " + std::to_string(end.unfinished) + (end.unfinished == 1 ? " call" : " calls") +
                       " still running at the end";
        }
        summary += "\n";
        if (end.lapses) {
            summary += "trace: recording lapsed " + std::to_string(end.lapses) +
                       (end.lapses == 1 ? " time" : " times") +
                       " while this tracer was held up; calls made then are not shown\n";
        }
        write_text(stderr, summary);
    }
    if (!timelineProblem.empty()) return out.fail("the timeline was not written: " + timelineProblem);
    return kExitOk;
}

}  // namespace

int run_trace(Invocation& inv) {
    Output& out = *inv.out;
    const TraceLimits limits = read_limits(inv);
    // Started before the trace, so that a path it cannot write costs no record.
    TimelineFile timeline;
    const std::string timelineProblem = open_timeline(inv, timeline);
    if (!timelineProblem.empty()) return out.fail("cannot trace: " + timelineProblem);

    RegionView region;
    if (!region.open(true)) return out.fail("cannot trace: " + region.error());
    TraceReader reader(region.writable_state()->trace, ticks_per_second());
    const uint32_t self = own_process_id();
    uint32_t holder = 0;
    const uint64_t started = clock_ticks();
    if (!reader.start(self, started, tracer_running, &holder))
        return out.fail("another trace is running (process " + std::to_string(holder) + ")");
    const TraceClock clock(started, ticks_per_second(), unix_microseconds());
    prepare_output(out);

    // The lease is kept on a thread of its own: a reader that does not read
    // holds up this loop in its writes, and must not cost the records it
    // has not read yet (they wait in the ring, or are counted as missed).
    Repeater leaseKeeper;
    if (!leaseKeeper.start(keep_lease, &reader, kRenewMs)) {
        reader.release(self);
        return out.fail("cannot trace: no thread to keep the lease");
    }

    Shower shower(out, limits.filter, limits.count, clock, timeline);
    std::vector<TraceRecord> records(256);
    const bool readerGone = show_live(reader, shower, started, limits.seconds, records);
    if (!reader.holds_place()) {
        leaseKeeper.stop();
        return report_taken_over(out, region, shower, timeline);
    }

    TimelineEnd end;
    end.unfinished = drain_pending(out, reader, shower, readerGone, records);
    leaseKeeper.stop();
    end.missed = reader.dropped();
    end.lost = reader.lost();
    end.lapses = reader.lapses();
    reader.release(self);
    end.endNs = clock.unix_nanoseconds(clock_ticks());
    return report_trace(out, shower, end, timeline);
}

}  // namespace cli
