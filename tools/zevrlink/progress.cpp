// progress.cpp - the progress bar.
#include "progress.h"

#include <stdio.h>

#include <cmath>

#ifdef _WIN32
#include <io.h>
#define ZEVR_ISATTY _isatty
#else
#include <unistd.h>
#define ZEVR_ISATTY isatty
#endif

namespace cli {

namespace {

// The whole line stays within 80 columns, or a console wraps it.
constexpr int kBarWidth = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

bool stderr_is_terminal() { return ZEVR_ISATTY(2) != 0; }

std::string byte_words(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    // The unit < 3 test keeps the index inside kUnits. 1536 gives "1.5 KiB", while 2048 GiB has no
    // larger unit and stays "2048.0 GiB".
    while (bytes >= 1024.0 && unit < 3) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

Progress::Progress(bool enabled, const std::string& label, uint64_t total)
    : enabled_(enabled), label_(label), total_(total), start_(Clock::now()) {}

void Progress::update(uint64_t done) {
    if (!enabled_) return;
    Clock::time_point now = Clock::now();
    // Redraw at most ten times a second, but always show the end.
    if (drawn_ && done < total_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    draw(done);
}

void Progress::draw(uint64_t done) {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    double fraction = total_ ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
    int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    char left[32] = "--:-- left";
    if (done >= total_) {
        snprintf(left, sizeof left, "in %.1f s", seconds);
    } else if (rate > 0) {
        unsigned long remaining = static_cast<unsigned long>(std::lround(static_cast<double>(total_ - done) / rate));
        snprintf(left, sizeof left, "%lu:%02lu left", remaining / 60, remaining % 60);
    }
    fprintf(stderr, "\r%-7s [%s] %3d%%  %-10s  %10s/s  %-10s ", label_.c_str(), bar.c_str(),
            static_cast<int>(fraction * 100), byte_words(static_cast<double>(done)).c_str(), byte_words(rate).c_str(),
            left);
    fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    // Clearing drawn_ below makes a second finish() do nothing.
    if (!enabled_ || !drawn_) return;
    fputc('\n', stderr);
    fflush(stderr);
    drawn_ = false;
}

}  // namespace cli
