// timeline_file.cpp - the tracer's timeline file.
#include "timeline_file.h"

#include <stdint.h>

namespace cli {

std::string TimelineFile::create(const std::string& path) {
    std::string problem = file_.create(path);
    if (!problem.empty()) return problem;
    writer_.reset(new TimelineWriter([this](const std::string& text) {
        return file_.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }));
    return std::string();
}

void TimelineFile::take(const std::string& line) {
    if (!writer_ || !problem_.empty()) return;
    TimelineLine read;
    problem_ = read_timeline_line(line, read);
    if (problem_.empty() && read.kind == TimelineLine::Kind::Call) writer_->add(read.call);
}

std::string TimelineFile::finish(const TimelineEnd* end) {
    if (!writer_) return std::string();
    writer_->finish(end);
    std::string problem = !problem_.empty() ? "a record it could not take: " + problem_ : writer_->problem();
    writer_.reset();
    if (problem.empty()) problem = file_.commit();
    return problem;
}

}  // namespace cli
