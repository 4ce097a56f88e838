// timeline_call.h - one line of `zevrlink trace --json` as the timeline takes
// it: a recorded call, or the summary that ends a trace. The tracer hands the
// timeline the very lines it prints, and `zevrlink timeline` reads them back
// from a file, so both ways make the same timeline of the same lines.
#ifndef ZEVRLINK_CLI_TIMELINE_CALL_H
#define ZEVRLINK_CLI_TIMELINE_CALL_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace cli {

struct TimelineCall {
    std::string call;  // the export's name
    uint32_t pid = 0;
    uint32_t tid = 0;
    int bits = 32;
    std::string program;  // the program file's name, "" when it could not be read
    bool hasChannel = false;
    int32_t channel = 0;
    bool hasName = false;
    std::string name;                                   // the connection name of an open
    std::vector<std::pair<std::string, int64_t>> args;  // in the record's order
    int32_t result = 0;
    std::string resultName;  // "" when the line has none
    bool hasErrorOut = false;
    uint32_t errorOut = 0;
    int64_t endNs = 0;  // nanoseconds since 1970-01-01 00:00 UTC
    int64_t durationNs = 0;
    uint32_t missedBefore = 0;  // records missed, and lost, since the line before
    uint32_t lostBefore = 0;
};

// The summary line: how the trace ended.
struct TimelineEnd {
    int64_t endNs = 0;
    uint32_t missed = 0;  // in the whole trace
    uint32_t lost = 0;
    uint32_t lapses = 0;
    uint32_t unfinished = 0;
};

struct TimelineLine {
    enum class Kind { Call, End, Other };  // Other: a line of no trace record (a failure)
    Kind kind = Kind::Other;
    TimelineCall call;
    TimelineEnd end;
};

// Reads one line of trace --json output; "" or what is wrong with it.
std::string read_timeline_line(const std::string& text, TimelineLine& line);

// Times the timeline takes are kept within this (about 146 years of
// nanoseconds), so that a start, end minus duration, cannot overflow.
constexpr int64_t kTimelineMaxNs = int64_t(1) << 62;

}  // namespace cli

#endif
