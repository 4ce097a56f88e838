// trace_lines.h - the JSON line of each record the tracer shows: the record's
// own fields (trace_view.h), the program of its process, and how many records
// were missed or lost since the line before. --json prints these lines and
// the timeline is made of them, so a saved trace holds all the timeline needs.
#ifndef ZEVRLINK_CLI_TRACE_LINES_H
#define ZEVRLINK_CLI_TRACE_LINES_H

#include <stdint.h>

#include <map>
#include <string>

#include "core/shared_state.h"
#include "json.h"
#include "trace_view.h"

namespace cli {

class TraceLines {
public:
    explicit TraceLines(const TraceClock& clock) : clock_(clock) {}

    // The tracer's counts so far; what they grew by goes with the next line.
    void count_losses(uint32_t missed, uint32_t lost);
    Json line(const zevr::core::TraceRecord& record);

private:
    const std::string& program_of(uint32_t processId);

    const TraceClock& clock_;
    std::map<uint32_t, std::string> programs_;
    uint32_t missed_ = 0;
    uint32_t lost_ = 0;
    uint32_t missedTold_ = 0;
    uint32_t lostTold_ = 0;
};

}  // namespace cli

#endif
