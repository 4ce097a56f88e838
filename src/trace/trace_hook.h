// trace_hook.h - the recorder's hook at the boundary of each export.
//
//     return trace::traced<trace::kCallClose, close_channel, describe_close>(channel, reserved, errorOut);
//
// Body is the export's work and Describe(facts, ...) fills the record once
// Body has returned; both take the export's own parameters (traced_noting
// adds the ReadNote of a value read on some paths only). The two framed
// transfers test recording() inside their common work instead
// (transfer/framed_transfer.cpp says why) and call record_around() there.
//
// While nobody traces, the hook costs one load of the shared switch and a
// branch before the call itself. While a tracer holds the lease, the call
// runs between two clock readings and its record goes to the ring once it
// returns; the result and the error-out value reach the caller unchanged.
#ifndef ZEVR_TRACE_TRACE_HOOK_H
#define ZEVR_TRACE_TRACE_HOOK_H

#include <stdint.h>

#include "core/shared_state.h"
#include "trace/read_note.h"
#include "trace/trace_calls.h"

namespace zevr {
namespace trace {

// What a record says beyond the call, its result and its timing; filled after
// the call has returned. It follows no pointer of the caller's but the
// error-out value, which every export that takes one has written, and the
// name of an open, which the open has searched. A describer takes any other
// pointed-to value from the call's ReadNote, or only where the result shows
// that the call read it.
class CallFacts {
public:
    explicit CallFacts(core::TraceRecord& record) : record_(record) {}

    int32_t result() const { return record_.result; }
    CallFacts& channel(int32_t number) {
        record_.channel = number;
        return *this;
    }
    CallFacts& arg(uint32_t word, uint32_t value) {
        record_.args[word] = value;
        record_.argsPresent = static_cast<uint8_t>(record_.argsPresent | (1u << word));
        return *this;
    }
    CallFacts& error_out(const uint32_t* errorOut) {
        if (errorOut) {
            record_.errorOut = *errorOut;
            record_.flags = static_cast<uint8_t>(record_.flags | core::kTraceErrorOutGiven);
        }
        return *this;
    }
    // Keeps the first bytes of a zero-terminated text, stopping at its end.
    CallFacts& text(const char* name);

private:
    core::TraceRecord& record_;
};

// The shared switch this process reads: the region's, once attached.
// Hidden where the format has visibility, so that position-independent code
// reaches it without a detour through the global offset table.
#if defined(__ELF__)
extern const uint32_t* g_recordingSwitch __attribute__((visibility("hidden")));
#else
extern const uint32_t* g_recordingSwitch;
#endif
void use_switch(const uint32_t* recording);

#if defined(ZEVR_RECORDER_COMPILED_OUT)
// The benchmarks' yardstick for what the hook costs: a build that never records.
inline bool recording() { return false; }
#else
// The pointer too is read atomically: an open that joins the shared region
// moves it while other threads may be in a call (a plain load on x86 all the same).
inline bool recording() {
    return __atomic_load_n(__atomic_load_n(&g_recordingSwitch, __ATOMIC_RELAXED), __ATOMIC_RELAXED) != 0;
}
#endif

using CallBody = int32_t (*)(const void* body);
using CallDescriber = void (*)(const void* describe, CallFacts& facts);
// The traced path: out of line, so that the untraced one stays short.
int32_t record_call(TraceCall call, CallBody body, const void* bodyContext, CallDescriber describe,
                    const void* describeContext);

// The record around the calls body() and describe(facts), which share
// whatever the traced path gives them.
template <typename Body, typename Describe>
int32_t record_around(TraceCall call, const Body& body, const Describe& describe) {
    return record_call(
        call, [](const void* context) { return (*static_cast<const Body*>(context))(); }, &body,
        [](const void* context, CallFacts& facts) { (*static_cast<const Describe*>(context))(facts); }, &describe);
}

// The traced path's own copy of the call, out of line and cold. It takes
// the export's own arguments, so that the untraced path reaches it, and the
// export's work, without moving a single one.
template <TraceCall Call, auto Body, auto Describe, typename... Args>
__attribute__((noinline, cold)) int32_t record_with(Args... args) {
    return record_around(
        Call, [&] { return Body(args...); }, [&](CallFacts& facts) { Describe(facts, args...); });
}

// Runs Body(args...); while recording, also Describe(facts, args...) once it
// has returned. Args are the export's parameters, all of them, in order.
template <TraceCall Call, auto Body, auto Describe, typename... Args>
inline int32_t traced(Args... args) {
    if (__builtin_expect(recording(), 0)) return record_with<Call, Body, Describe>(args...);
    return Body(args...);
}

template <TraceCall Call, auto Body, auto Describe, typename... Args>
__attribute__((noinline, cold)) int32_t record_noting(Args... args) {
    ReadNote note = {0, false};
    return record_around(
        Call, [&] { return Body(args..., &note); }, [&](CallFacts& facts) { Describe(facts, note, args...); });
}

// As traced(), for an export whose work follows a pointer on some paths
// only: Body(args..., note) notes what it read there, the note null while
// nobody traces, and Describe(facts, note, args...) records it.
template <TraceCall Call, auto Body, auto Describe, typename... Args>
inline int32_t traced_noting(Args... args) {
    if (__builtin_expect(recording(), 0)) return record_noting<Call, Body, Describe>(args...);
    return Body(args..., static_cast<ReadNote*>(nullptr));
}

}  // namespace trace
}  // namespace zevr

#endif
