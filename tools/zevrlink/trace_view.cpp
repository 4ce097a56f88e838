// trace_view.cpp - a trace record in words and as JSON.
#include "trace_view.h"

#include <stdio.h>
#include <time.h>

#include "region_snapshot.h"
#include "result_text.h"
#include "timeline_call.h"
#include "trace/trace_calls.h"

namespace cli {

namespace {

using zevr::core::TraceRecord;
using zevr::trace::kCallDescriptions;

// Lengths and unit sizes in decimal; addresses, option bits and values in hex.
bool shown_in_hex(const char* name) {
    // Copying into a std::string makes == compare the characters; comparing the bare pointers
    // would compare addresses.
    const std::string text = name;
    return text == "address" || text == "port" || text == "options" || text == "value";
}

const zevr::trace::CallDescription& description(const TraceRecord& record) {
    // A call number at or past kCallEnd falls back to entry 0, so a record with an unknown number
    // cannot index outside the table.
    return kCallDescriptions[record.call < zevr::trace::kCallEnd ? record.call : 0];
}

// The word as the export took it: requests and the identification's room are
// signed, every other argument unsigned.
int64_t argument_value(const zevr::trace::CallDescription& call, const TraceRecord& record, uint32_t word) {
    const uint32_t value = record.args[word];
    // A word of 0xFFFFFFFF becomes -1 if its bit is set in signedArgs, otherwise 4294967295. The
    // int64_t return type holds both.
    if (call.signedArgs & zevr::trace::signed_word(word)) return static_cast<int32_t>(value);
    return value;
}

std::string argument_text(const zevr::trace::CallDescription& call, const TraceRecord& record, uint32_t word) {
    if (!shown_in_hex(call.args[word])) return std::to_string(argument_value(call, record, word));
    // The longest result is "0x" plus eight digits and the terminator, 11 bytes.
    char text[16];
    snprintf(text, sizeof text, "0x%x", record.args[word]);
    return text;
}

}  // namespace

// A rate of zero is stored as 1, because both conversions divide by it.
TraceClock::TraceClock(uint64_t ticks, uint64_t ticksPerSecond, int64_t unixMicroseconds)
    : ticks_(ticks), ticksPerSecond_(ticksPerSecond ? ticksPerSecond : 1), unixMicroseconds_(unixMicroseconds) {}

double TraceClock::microseconds(uint64_t ticks) const {
    return static_cast<double>(ticks) * 1e6 / static_cast<double>(ticksPerSecond_);
}

int64_t TraceClock::nanoseconds(uint64_t ticks) const {
    const uint64_t whole = ticks / ticksPerSecond_;
    const uint64_t rest = ticks % ticksPerSecond_;
    if (whole >= static_cast<uint64_t>(kTimelineMaxNs) / 1000000000u) return kTimelineMaxNs;
    // rest * 10^9 holds in 64 bits for any clock below 18 GHz.
    return static_cast<int64_t>(whole * 1000000000u + rest * 1000000000u / ticksPerSecond_);
}

int64_t TraceClock::unix_nanoseconds(uint64_t ticks) const {
    // As in time_of: ticks before the reading count back from it.
    const int64_t base = unixMicroseconds_ * 1000;
    const bool before = static_cast<int64_t>(ticks - ticks_) < 0;
    const int64_t at = before ? base - nanoseconds(ticks_ - ticks) : base + nanoseconds(ticks - ticks_);
    return at < 0 ? 0 : at > kTimelineMaxNs ? kTimelineMaxNs : at;
}

std::string TraceClock::time_of(uint64_t ticks) const {
    // Ticks before the reading count back from it.
    const double offset =
        static_cast<double>(static_cast<int64_t>(ticks - ticks_)) * 1e6 / static_cast<double>(ticksPerSecond_);
    const int64_t at = unixMicroseconds_ + static_cast<int64_t>(offset);
    const time_t seconds = static_cast<time_t>(at / 1000000);
    // cppcheck-suppress gmtimeCalled ; only the main thread formats times
    const struct tm* parts = gmtime(&seconds);
    if (!parts) return "?";
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%06d", parts->tm_hour, parts->tm_min, parts->tm_sec,
             static_cast<int>(at % 1000000));
    return text;
}

// Chooses fields by the same tests as trace_json, so a change to what is shown belongs in both.
std::string trace_line(const TraceRecord& record, const TraceClock& clock) {
    const zevr::trace::CallDescription& call = description(record);
    std::string line = clock.time_of(record.startTicks) + "  " + std::to_string(record.processId) + "/" +
                       std::to_string(record.threadId) +
                       (record.flags & zevr::core::kTraceCaller64 ? " (64-bit)" : "") + "  " + call.name;
    // A call that takes a channel shows it even when negative; for other calls only a channel of
    // zero or more appears.
    if (call.takesChannel || record.channel >= 0) line += " channel " + std::to_string(record.channel);
    if (record.text[0]) line += " name \"" + printable_text(record.text, sizeof record.text) + "\"";
    for (uint32_t word = 0; word < zevr::core::kTraceArgCount; ++word) {
        // Bit n of argsPresent stands for args[n], so a mask of 5 prints words 0 and 2, provided
        // the table names them.
        if (!(record.argsPresent & (1u << word)) || !call.args[word]) continue;
        line += std::string(" ") + call.args[word] + " " + argument_text(call, record, word);
    }
    line += "  -> " + std::to_string(record.result);
    if (record.result < 0) line += std::string(" ") + result_text(record.result).name;
    // The flag, not the value, decides, so an error-out of 0 is still printed when one was given.
    if (record.flags & zevr::core::kTraceErrorOutGiven) line += ", error-out " + std::to_string(record.errorOut);
    char duration[32];
    snprintf(duration, sizeof duration, "  %.1f us", clock.microseconds(record.endTicks - record.startTicks));
    return line + duration;
}

Json trace_json(const TraceRecord& record, const TraceClock& clock) {
    const zevr::trace::CallDescription& call = description(record);
    Json object = Json::object();
    object.set("time", Json::string(clock.time_of(record.startTicks)))
        .set("pid", Json::number(static_cast<int64_t>(record.processId)))
        .set("tid", Json::number(static_cast<int64_t>(record.threadId)))
        .set("bits", Json::number(static_cast<int64_t>((record.flags & zevr::core::kTraceCaller64) ? 64 : 32)))
        .set("call", Json::string(call.name));
    if (call.takesChannel || record.channel >= 0)
        object.set("channel", Json::number(static_cast<int64_t>(record.channel)));
    if (record.text[0]) object.set("name", Json::string(printable_text(record.text, sizeof record.text)));
    for (uint32_t word = 0; word < zevr::core::kTraceArgCount; ++word) {
        if (!(record.argsPresent & (1u << word)) || !call.args[word]) continue;
        object.set(call.args[word], Json::number(argument_value(call, record, word)));
    }
    object.set("result", Json::number(static_cast<int64_t>(record.result)));
    if (record.result < 0) object.set("resultName", Json::string(result_text(record.result).name));
    if (record.flags & zevr::core::kTraceErrorOutGiven)
        object.set("errorOut", Json::number(static_cast<int64_t>(record.errorOut)));
    object.set("durationUs", Json::number(clock.microseconds(record.endTicks - record.startTicks)));
    // Exact times, for the timeline (a record from the region may say its
    // call ended before it began: that lasted no time).
    object.set("endNs", Json::number(clock.unix_nanoseconds(record.endTicks)))
        .set("durationNs",
             Json::number(record.endTicks >= record.startTicks ? clock.nanoseconds(record.endTicks - record.startTicks)
                                                               : int64_t(0)));
    return object;
}

}  // namespace cli
