// trace_lines.cpp - a shown record's JSON line.
#include "trace_lines.h"

#include "system_view.h"

namespace cli {

void TraceLines::count_losses(uint32_t missed, uint32_t lost) {
    missed_ = missed;
    lost_ = lost;
}

// Looked up while the process still runs, most often at its first call; a
// program that could not be named is asked again at its next.
const std::string& TraceLines::program_of(uint32_t processId) {
    std::string& program = programs_[processId];
    if (program.empty()) program = process_image(processId);
    return program;
}

Json TraceLines::line(const zevr::core::TraceRecord& record) {
    Json object = trace_json(record, clock_);
    object.set("program", Json::string(program_of(record.processId)));
    if (missed_ != missedTold_) object.set("missedBefore", Json::number(static_cast<int64_t>(missed_ - missedTold_)));
    if (lost_ != lostTold_) object.set("lostBefore", Json::number(static_cast<int64_t>(lost_ - lostTold_)));
    missedTold_ = missed_;
    lostTold_ = lost_;
    return object;
}

}  // namespace cli
