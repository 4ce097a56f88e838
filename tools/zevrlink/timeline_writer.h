// timeline_writer.h - the calls of a trace as a file in the Trace Event
// Format (the JSON object form, {"traceEvents": [...]}) that trace viewers
// open: a complete event for each call on its process's thread, the bytes
// each process moved by framed transfers as a counter, the records missed or
// lost as instant events, and the names of the processes and threads.
//
// Times are microseconds from midnight UTC of the day the first call began:
// an event's ts is the time of day the text trace shows for it (the
// viewers keep more precision for such times than for times since 1970).
#ifndef ZEVRLINK_CLI_TIMELINE_WRITER_H
#define ZEVRLINK_CLI_TIMELINE_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "timeline_call.h"

namespace cli {

class TimelineWriter {
public:
    // Takes each piece of the file's text in order; returns "" or why it
    // could not. After the first failure nothing more is handed on.
    using Put = std::function<std::string(const std::string& text)>;
    explicit TimelineWriter(Put put);

    void add(const TimelineCall& call);
    // Names the processes and threads, marks what the summary says was
    // missed and not yet marked (when the trace ended with one) and closes
    // the file.
    void finish(const TimelineEnd* end);

    const std::string& problem() const { return problem_; }
    uint64_t calls() const { return calls_; }
    size_t processes() const { return processes_.size(); }

private:
    struct Process {
        uint32_t pid;
        int bits;
        std::string program;
        uint64_t sent = 0;
        uint64_t received = 0;
        std::vector<uint32_t> threads;
    };

    Process& process_of(const TimelineCall& call);
    void event(const std::string& text);
    void instant(const char* name, uint64_t count, int64_t atNs);
    std::string time_text(int64_t ns) const;
    void flush();

    Put put_;
    std::string buffer_;
    std::string problem_;
    bool firstEvent_ = true;
    bool originKnown_ = false;
    int64_t originNs_ = 0;
    uint64_t calls_ = 0;
    uint64_t missedMarked_ = 0;
    uint64_t lostMarked_ = 0;
    std::vector<Process> processes_;           // in the order they first called
    std::map<uint32_t, size_t> processIndex_;  // pid to its place there
};

}  // namespace cli

#endif
