// trace_reader.h - the tracer's side of the call recorder: takes the lease,
// turns recording on, drains the ring in ticket order and lets go again.
// Used by zevrlink trace and the tests; not part of the library.
//
// Everything in the ring is untrusted (any process can write the region):
// a record is taken only when its stamp matches the ticket before and after
// it is copied, its checksum holds and its call is one the library makes.
// A ticket whose record does not become whole in time (its writer was
// killed, or a record torn by a late writer) is skipped and counted as lost.
#ifndef ZEVR_TRACE_TRACE_READER_H
#define ZEVR_TRACE_TRACE_READER_H

#include <stddef.h>
#include <stdint.h>

#include "core/shared_state.h"

namespace zevr {
namespace trace {

class TraceReader {
public:
    // Times are in the platform's ticks, ticksPerSecond of them a second.
    TraceReader(core::TraceArea& area, uint64_t ticksPerSecond);

    // Whether the process with this id runs, as the library judges an owner
    // (a look that fails for any reason but "no such process" says it runs).
    using ProcessRunning = bool (*)(uint32_t processId);

    // Takes the tracer's place and turns recording on, from the records that
    // come after now. False when another tracer that still runs holds a lease
    // that has not run out; *holder then receives its process id. The place
    // of a tracer that has ended is taken at once.
    bool start(uint32_t selfId, uint64_t now, ProcessRunning running, uint32_t* holder);
    // Extends the lease, while this tracer still holds the place; to be
    // called at least every second, also after recording is off, while calls
    // it let in may still be running. Safe on a thread of its own.
    void keep_lease(uint64_t now);
    // Turns recording on again if a call found the lease run out (this
    // tracer was held up for longer than the lease), and counts the lapse.
    void resume_recording();
    // Both of the above.
    void renew(uint64_t now);
    // False once another tracer has taken the place (this one was held up
    // for longer than its lease): it must read nothing more.
    bool holds_place() const;
    // Copies up to room whole records, in order, into out; returns how many.
    size_t read(uint64_t now, core::TraceRecord* out, size_t room);
    // True when every ticket taken so far has been read or given up on.
    bool drained() const;
    // Calls let in under this tracer's lease that have not published yet;
    // 0 once another tracer has taken the place.
    uint32_t calls_in_flight() const;
    // Turns recording off; records already being written can still be read.
    void stop_recording();
    // Gives the tracer's place back.
    void release(uint32_t selfId);

    uint32_t dropped() const;                    // lost to a full ring or a lease run out, since start
    uint32_t lost() const { return lost_; }      // skipped: never whole, or torn
    uint32_t lapses() const { return lapses_; }  // times recording went off under a held-up tracer

    static constexpr uint64_t kLeaseSeconds = 2;
    // How long a reserved ticket may stay incomplete before it is given up.
    static constexpr uint64_t kIncompleteMilliseconds = 1000;

private:
    enum class Slot { Whole, NotYet, Torn };
    Slot copy_slot(uint32_t ticket, core::TraceRecord* out) const;
    void advance();

    core::TraceArea& area_;
    uint64_t ticksPerSecond_;
    uint32_t self_ = 0;
    uint32_t lease_ = 0;  // the number of this tracer's lease in the count of calls in flight
    uint32_t tail_ = 0;
    uint32_t lapses_ = 0;
    uint32_t droppedAtStart_ = 0;
    uint32_t lost_ = 0;
    uint64_t waitingSince_ = 0;  // when the ticket at tail_ was first found incomplete; 0 = not waiting
    bool waiting_ = false;
};

}  // namespace trace
}  // namespace zevr

#endif
