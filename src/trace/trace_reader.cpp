// trace_reader.cpp - the tracer's side of the ring (trace_reader.h).
#include "trace/trace_reader.h"

#include <string.h>

#include "trace/trace_calls.h"

namespace zevr {
namespace trace {

namespace {

constexpr uint32_t kRecordWords = sizeof(core::TraceRecord) / 4;
constexpr int kTornRetries = 3;

uint32_t* words_of(core::TraceRecord& record) { return reinterpret_cast<uint32_t*>(&record); }

bool plausible(const core::TraceRecord& record) {
    return record.call > 0 && record.call < kCallEnd && record.text[core::kTraceTextSize - 1] == '\0';
}

}  // namespace

TraceReader::TraceReader(core::TraceArea& area, uint64_t ticksPerSecond)
    : area_(area), ticksPerSecond_(ticksPerSecond ? ticksPerSecond : 1) {}

bool TraceReader::start(uint32_t selfId, uint64_t now, ProcessRunning running, uint32_t* holder) {
    uint32_t owner = __atomic_load_n(&area_.tracerId, __ATOMIC_ACQUIRE);
    const uint64_t leaseUntil = __atomic_load_n(&area_.leaseUntil, __ATOMIC_RELAXED);
    const bool leaseLive = static_cast<int64_t>(now - leaseUntil) <= 0;
    // A killed tracer never lets go; its lease would keep the place for a while.
    if (owner != 0 && owner != selfId && leaseLive && running(owner)) {
        *holder = owner;
        return false;
    }
    if (!__atomic_compare_exchange_n(&area_.tracerId, &owner, selfId, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        *holder = owner;
        return false;
    }
    self_ = selfId;
    tail_ = __atomic_load_n(&area_.head, __ATOMIC_ACQUIRE);
    __atomic_store_n(&area_.tail, tail_, __ATOMIC_RELEASE);
    droppedAtStart_ = __atomic_load_n(&area_.dropped, __ATOMIC_RELAXED);
    // A lease of its own, with nothing counted: calls let in under earlier
    // leases (of programs killed in a traced call among them) are nobody's
    // to wait for. After the tail is set, so that every call counted under
    // this lease takes a ticket from the tail on.
    uint32_t word = __atomic_load_n(&area_.callsInFlight, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&area_.callsInFlight, &word, core::next_in_flight_lease(word), true,
                                        __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    }
    lease_ = core::in_flight_lease(core::next_in_flight_lease(word));
    lost_ = 0;
    lapses_ = 0;
    waiting_ = false;
    keep_lease(now);
    __atomic_store_n(&area_.recording, 1u, __ATOMIC_RELEASE);
    return true;
}

bool TraceReader::holds_place() const { return __atomic_load_n(&area_.tracerId, __ATOMIC_ACQUIRE) == self_; }

void TraceReader::keep_lease(uint64_t now) {
    if (holds_place()) __atomic_store_n(&area_.leaseUntil, now + kLeaseSeconds * ticksPerSecond_, __ATOMIC_SEQ_CST);
}

void TraceReader::resume_recording() {
    if (!holds_place()) return;
    // A call that found the lease run out turned recording off.
    if (__atomic_exchange_n(&area_.recording, 1u, __ATOMIC_ACQ_REL) == 0) ++lapses_;
}

void TraceReader::renew(uint64_t now) {
    keep_lease(now);
    resume_recording();
}

TraceReader::Slot TraceReader::copy_slot(uint32_t ticket, core::TraceRecord* out) const {
    const uint32_t* slot = words_of(area_.ring[ticket & (core::kTraceRingSize - 1)]);
    const uint32_t stamp = core::trace_stamp(ticket);
    for (int attempt = 0; attempt < kTornRetries; ++attempt) {
        if (__atomic_load_n(&slot[0], __ATOMIC_ACQUIRE) != stamp) return Slot::NotYet;
        uint32_t words[kRecordWords];
        words[0] = stamp;
        for (uint32_t i = 1; i < kRecordWords; ++i) words[i] = __atomic_load_n(&slot[i], __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(&slot[0], __ATOMIC_RELAXED) != stamp) continue;
        if (words[1] != core::trace_checksum(words) || words[2] != ticket) continue;
        memcpy(out, words, sizeof(words));
        if (!plausible(*out)) return Slot::Torn;
        return Slot::Whole;
    }
    return Slot::Torn;
}

void TraceReader::advance() {
    ++tail_;
    __atomic_store_n(&area_.tail, tail_, __ATOMIC_RELEASE);
    waiting_ = false;
}

size_t TraceReader::read(uint64_t now, core::TraceRecord* out, size_t room) {
    size_t count = 0;
    // A tracer held up in here may be back after another took its place.
    while (count < room && holds_place()) {
        const uint32_t head = __atomic_load_n(&area_.head, __ATOMIC_ACQUIRE);
        if (head == tail_) break;
        // A head behind the tail was written by something else: nothing was
        // lost, take it from there.
        if (static_cast<int32_t>(head - tail_) < 0) {
            tail_ = head;
            __atomic_store_n(&area_.tail, tail_, __ATOMIC_RELEASE);
            waiting_ = false;
            break;
        }
        // No writer can get further ahead than the ring holds; a head that
        // says otherwise was written by something else: skip to what can be.
        if (head - tail_ > core::kTraceRingSize) {
            lost_ += head - tail_ - core::kTraceRingSize;
            tail_ = head - core::kTraceRingSize;
            __atomic_store_n(&area_.tail, tail_, __ATOMIC_RELEASE);
            waiting_ = false;
        }
        const Slot slot = copy_slot(tail_, &out[count]);
        if (slot == Slot::Whole) {
            ++count;
            advance();
            continue;
        }
        if (slot == Slot::NotYet) {
            if (!waiting_) {
                waiting_ = true;
                waitingSince_ = now;
            }
            if (now - waitingSince_ < kIncompleteMilliseconds * ticksPerSecond_ / 1000) break;
        }
        ++lost_;
        advance();
    }
    return count;
}

bool TraceReader::drained() const { return __atomic_load_n(&area_.head, __ATOMIC_ACQUIRE) == tail_; }

uint32_t TraceReader::calls_in_flight() const {
    const uint32_t word = __atomic_load_n(&area_.callsInFlight, __ATOMIC_ACQUIRE);
    // Under another lease, none of the calls counted are this tracer's.
    return core::in_flight_lease(word) == lease_ ? core::in_flight_count(word) : 0;
}

// Both leave alone a place another tracer has taken.
void TraceReader::stop_recording() {
    if (holds_place()) __atomic_store_n(&area_.recording, 0u, __ATOMIC_RELEASE);
}

void TraceReader::release(uint32_t selfId) {
    if (selfId != self_) return;
    stop_recording();
    uint32_t expected = selfId;
    __atomic_compare_exchange_n(&area_.tracerId, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

uint32_t TraceReader::dropped() const { return __atomic_load_n(&area_.dropped, __ATOMIC_RELAXED) - droppedAtStart_; }

}  // namespace trace
}  // namespace zevr
