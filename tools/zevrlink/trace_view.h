// trace_view.h - one trace record in words or as a JSON object. Records come
// from the region, so every field is shown as a number or printable text and
// only call numbers the reader has checked are looked up.
#ifndef ZEVRLINK_CLI_TRACE_VIEW_H
#define ZEVRLINK_CLI_TRACE_VIEW_H

#include <stdint.h>

#include <string>

#include "core/shared_state.h"
#include "json.h"

namespace cli {

// Turns the recorder's ticks into times of day: the tracer's clock and the
// wall clock read together once.
class TraceClock {
public:
    TraceClock(uint64_t ticks, uint64_t ticksPerSecond, int64_t unixMicroseconds);
    std::string time_of(uint64_t ticks) const;  // "HH:MM:SS.uuuuuu", UTC
    double microseconds(uint64_t ticks) const;
    // Exact to the tick: a span, and a time since 1970-01-01 00:00 UTC,
    // within [0, kTimelineMaxNs] (timeline_call.h).
    int64_t nanoseconds(uint64_t ticks) const;
    int64_t unix_nanoseconds(uint64_t ticks) const;

private:
    uint64_t ticks_;
    uint64_t ticksPerSecond_;
    int64_t unixMicroseconds_;
};

std::string trace_line(const zevr::core::TraceRecord& record, const TraceClock& clock);
Json trace_json(const zevr::core::TraceRecord& record, const TraceClock& clock);

}  // namespace cli

#endif
