// progress.h - a progress bar with rate and time left, on stderr.
#ifndef ZEVRLINK_CLI_PROGRESS_H
#define ZEVRLINK_CLI_PROGRESS_H

#include <stdint.h>

#include <chrono>
#include <string>

namespace cli {

// True when stderr is a terminal.
bool stderr_is_terminal();

class Progress {
public:
    // Draws nothing unless enabled.
    Progress(bool enabled, const std::string& label, uint64_t total);
    void update(uint64_t done);
    // Ends the bar's line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void draw(uint64_t done);

    bool enabled_;
    std::string label_;
    uint64_t total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
};

// "4.0 MiB", "512 KiB", "100 B".
std::string byte_words(double bytes);

}  // namespace cli

#endif
