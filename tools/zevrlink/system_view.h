// system_view.h - what status and trace need of the system beyond the
// library: the library's shared region mapped a second time, the processes
// named in it, the clock the recorder uses, and Ctrl-C.
#ifndef ZEVRLINK_CLI_SYSTEM_VIEW_H
#define ZEVRLINK_CLI_SYSTEM_VIEW_H

#include <stdint.h>

#include <string>

#include "core/shared_state.h"
#include "platform/start_tag.h"

namespace cli {

// The region under the library's own name (core/shared_state.h). Read-only
// unless opened writable (only the tracer writes, and only its trace area).
// On the host a read-only view is a copy, read rather than mapped: a program
// that starts on a leftover region cuts it to nothing and back, and a load
// from a mapping of the part cut off would end this program (SIGBUS), where a
// read comes back short.
class RegionView {
public:
    RegionView() = default;
    ~RegionView();
    RegionView(const RegionView&) = delete;
    RegionView& operator=(const RegionView&) = delete;

    // False when no region of this layout exists; error() then says why, and
    // missing() whether it is simply absent (no program has the library loaded).
    bool open(bool writable);
    bool missing() const { return missing_; }
    // Reads the slot of this channel afresh into a copy (nothing to do for a
    // mapping, which is always fresh).
    void reread_slot(int32_t channel);
    // True once a read of the copy came back short: the region was cut under it.
    bool changed_size() const { return changedSize_; }
    const zevr::core::SharedState* state() const { return state_; }
    zevr::core::SharedState* writable_state() const { return writable_ ? state_ : nullptr; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    bool read_into_copy(size_t offset, size_t size);
    void note_changed_size();

    zevr::core::SharedState* state_ = nullptr;
    bool writable_ = false;
    bool copied_ = false;  // state_ is a copy this view owns, not a mapping
    bool changedSize_ = false;
    bool missing_ = false;
    std::string name_;
    std::string error_;
    intptr_t handle_ = -1;  // the mapping's handle or descriptor
};

uint32_t own_process_id();
// The program file's name of a running process, or "" when it cannot be read.
std::string process_image(uint32_t processId);
// Whether the process that wrote a claim still runs: same id, a start time
// with the claim's start tag (a tag of 0 asks only about the id), as the
// library judges it.
bool process_running(uint32_t processId, uint32_t startTag);
// A slot's owner start time as a UTC date and time, or "" when it means nothing.
std::string start_time_text(uint64_t startTime);
// The current time as "YYYY-MM-DD HH:MM:SS.mmm" UTC, and the recorder's clock.
std::string now_text();
int64_t unix_microseconds();
uint64_t clock_ticks();
uint64_t ticks_per_second();

// Ctrl-C ends the command's loop instead of the program.
void catch_interrupt();
bool interrupted();
uint32_t interruptions();  // how many Ctrl-Cs so far
// A write to a reader that has gone (a closed pipe) fails instead of ending
// the program, so that a command can still clean up after itself.
void survive_closed_output();
// True once whoever reads the standard output has gone (a closed pipe).
bool output_closed();

// Calls tick(context) about every intervalMs on a thread of its own until
// stop(): work that must go on while the command's own loop is held up
// (a write to a reader that does not read).
class Repeater {
public:
    using Tick = void (*)(void* context);
    Repeater() = default;
    Repeater(const Repeater&) = delete;
    Repeater& operator=(const Repeater&) = delete;
    ~Repeater() { stop(); }
    bool start(Tick tick, void* context, uint32_t intervalMs);
    void stop();

private:
    struct Thread;
    Thread* thread_ = nullptr;
};
void pause_milliseconds(uint32_t milliseconds);

}  // namespace cli

#endif
