// timeline_file.h - the timeline `zevrlink trace --timeline FILE` writes as
// the records come: written beside FILE and put in its place when the trace
// ends, however it ends, so that FILE is never left half-written.
#ifndef ZEVRLINK_CLI_TIMELINE_FILE_H
#define ZEVRLINK_CLI_TIMELINE_FILE_H

#include <memory>
#include <string>

#include "files.h"
#include "timeline_call.h"
#include "timeline_writer.h"

namespace cli {

class TimelineFile {
public:
    // "" once the file is started, else why it cannot be.
    std::string create(const std::string& path);
    bool active() const { return writer_ != nullptr; }
    // One record's line, as trace --json prints it.
    void take(const std::string& line);
    // Closes the file and puts it in place; "" or why it was not written.
    std::string finish(const TimelineEnd* end);

private:
    OutputFile file_;
    std::unique_ptr<TimelineWriter> writer_;
    std::string problem_;  // a line the timeline could not read (never one of ours)
};

}  // namespace cli

#endif
