// trace_writer.cpp - the traced path of an export: time the call, then put
// its record into the shared ring (see core/shared_state.h for the protocol).
//
// Nothing here trusts the region: head and tail only choose a slot through
// the mask, and a tail that makes no sense only makes records drop.
#include <string.h>

#include "core/process_attach.h"
#include "platform/platform.h"
#include "trace/trace_hook.h"

namespace zevr {
namespace trace {

namespace {

constexpr uint32_t kRecordWords = sizeof(core::TraceRecord) / 4;
// A ring so busy that the reservation keeps failing drops the record rather
// than keep the caller waiting.
constexpr int kReserveAttempts = 64;

const uint32_t kNotRecording = 0;

uint32_t* words_of(core::TraceRecord& record) { return reinterpret_cast<uint32_t*>(&record); }

// The tracer waits for the calls let in under its lease before it ends.
// Counts the call under the lease now current and returns that lease.
uint32_t call_entered(core::TraceArea& area) {
    return core::in_flight_lease(__atomic_fetch_add(&area.callsInFlight, 1u, __ATOMIC_ACQ_REL));
}

// Takes the call back from the count of the lease it was counted under. A
// later tracer has cleared that count, and the calls it counts since are
// not this one's to take.
void call_left(core::TraceArea& area, uint32_t lease) {
    uint32_t word = __atomic_load_n(&area.callsInFlight, __ATOMIC_RELAXED);
    while (
        core::in_flight_lease(word) == lease && core::in_flight_count(word) > 0 &&
        !__atomic_compare_exchange_n(&area.callsInFlight, &word, word - 1, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
    }
}

bool lease_expired(const core::TraceArea& area, uint64_t now) {
    const uint64_t leaseUntil = __atomic_load_n(&area.leaseUntil, __ATOMIC_RELAXED);
    return static_cast<int64_t>(now - leaseUntil) > 0;
}

// A ticket for a free ring slot, or false when the ring is full.
bool reserve(core::TraceArea& area, uint32_t* ticket) {
    uint32_t head = __atomic_load_n(&area.head, __ATOMIC_RELAXED);
    for (int attempt = 0; attempt < kReserveAttempts; ++attempt) {
        const uint32_t tail = __atomic_load_n(&area.tail, __ATOMIC_ACQUIRE);
        if (head - tail >= core::kTraceRingSize) break;
        if (__atomic_compare_exchange_n(&area.head, &head, head + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            *ticket = head;
            return true;
        }
    }
    __atomic_add_fetch(&area.dropped, 1u, __ATOMIC_RELAXED);
    return false;
}

// Word by word, as a seqlock writes: the stamp cleared first, the stamp that
// marks the record whole stored last.
void publish(core::TraceArea& area, core::TraceRecord& record) {
    uint32_t ticket;
    if (!reserve(area, &ticket)) return;
    record.ticket = ticket;
    uint32_t words[kRecordWords];
    memcpy(words, &record, sizeof(words));
    words[1] = core::trace_checksum(words);
    uint32_t* slot = words_of(area.ring[ticket & (core::kTraceRingSize - 1)]);
    __atomic_store_n(&slot[0], 0u, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    for (uint32_t i = 1; i < kRecordWords; ++i) __atomic_store_n(&slot[i], words[i], __ATOMIC_RELAXED);
    __atomic_store_n(&slot[0], core::trace_stamp(ticket), __ATOMIC_RELEASE);
}

}  // namespace

const uint32_t* g_recordingSwitch = &kNotRecording;

void use_switch(const uint32_t* recording) {
    __atomic_store_n(&g_recordingSwitch, recording ? recording : &kNotRecording, __ATOMIC_RELAXED);
}

CallFacts& CallFacts::text(const char* name) {
    size_t i = 0;
    for (; i + 1 < core::kTraceTextSize && name[i] != '\0'; ++i) record_.text[i] = name[i];
    record_.text[i] = '\0';
    return *this;
}

int32_t record_call(TraceCall call, CallBody body, const void* bodyContext, CallDescriber describe,
                    const void* describeContext) {
    core::TraceArea& area = core::shared().trace;
    const uint32_t lease = call_entered(area);
    const uint64_t start = platform::ticks();
    const int32_t result = body(bodyContext);
    const uint64_t end = platform::ticks();

    if (lease_expired(area, end)) {
        // The tracer has stopped renewing (it died or hangs): stop paying for
        // it. The call is counted, so that a tracer that was only held up can
        // say it missed it.
        __atomic_store_n(&area.recording, 0u, __ATOMIC_RELAXED);
        __atomic_add_fetch(&area.dropped, 1u, __ATOMIC_RELAXED);
        call_left(area, lease);
        return result;
    }
    core::TraceRecord record = {};
    record.call = call;
    record.processId = core::self().id;
    record.threadId = platform::current_thread_id();
    record.flags = sizeof(void*) == 8 ? core::kTraceCaller64 : 0;
    record.channel = -1;
    record.result = result;
    record.startTicks = start;
    record.endTicks = end;
    CallFacts facts(record);
    describe(describeContext, facts);
    publish(area, record);
    call_left(area, lease);
    return result;
}

}  // namespace trace
}  // namespace zevr
