// timeline_writer.cpp - the Trace Event Format file, one event a line.
#include "timeline_writer.h"

#include <stdio.h>

#include <algorithm>

#include "json.h"
#include "zevrlink.h"

namespace cli {

namespace {

constexpr int64_t kDayNs = 86400LL * 1000000000LL;
constexpr size_t kFlushBytes = size_t{64} * 1024;

int64_t floor_div(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

// The bytes a framed transfer moved: its result, which for a block of 2 GiB
// or more reads as a negative number below every result code.
uint64_t bytes_moved(const TimelineCall& call) {
    if (call.result >= 0) return static_cast<uint64_t>(call.result);
    if (call.result >= ZEVR_ERR_NULL_POINTER) return 0;
    for (const auto& arg : call.args) {
        if (arg.first == "length" && static_cast<uint32_t>(call.result) <= arg.second)
            return static_cast<uint32_t>(call.result);
    }
    return 0;
}

// Nanoseconds as microseconds, exactly: "-12.345".
std::string microseconds_text(int64_t ns) {
    const uint64_t magnitude = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
    char text[40];
    snprintf(text, sizeof text, "%s%llu.%03u", ns < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 1000),
             static_cast<unsigned>(magnitude % 1000));
    return text;
}

}  // namespace

TimelineWriter::TimelineWriter(Put put) : put_(std::move(put)), buffer_("{\"traceEvents\": [\n") {}

std::string TimelineWriter::time_text(int64_t ns) const { return microseconds_text(ns - originNs_); }

void TimelineWriter::event(const std::string& text) {
    if (!firstEvent_) buffer_ += ",\n";
    firstEvent_ = false;
    buffer_ += text;
}

void TimelineWriter::instant(const char* name, uint64_t count, int64_t atNs) {
    // Global: a line across every process, as the loss concerns them all.
    event(std::string("{\"name\": ") + json_quote(name) + ", \"ph\": \"i\", \"s\": \"g\", \"ts\": " + time_text(atNs) +
          ", \"pid\": 0, \"tid\": 0, \"args\": {\"count\": " + std::to_string(count) + "}}");
}

TimelineWriter::Process& TimelineWriter::process_of(const TimelineCall& call) {
    auto found = processIndex_.find(call.pid);
    if (found == processIndex_.end()) {
        found = processIndex_.emplace(call.pid, processes_.size()).first;
        processes_.push_back(Process{call.pid, call.bits, call.program, 0, 0, {}});
    }
    Process& process = processes_[found->second];
    // A program the tracer could not name at first may be named later.
    if (process.program.empty()) process.program = call.program;
    if (std::find(process.threads.begin(), process.threads.end(), call.tid) == process.threads.end())
        process.threads.push_back(call.tid);
    return process;
}

void TimelineWriter::add(const TimelineCall& call) {
    const int64_t startNs = call.endNs - call.durationNs;
    if (!originKnown_) {
        originNs_ = floor_div(startNs, kDayNs) * kDayNs;
        originKnown_ = true;
    }
    ++calls_;
    Process& process = process_of(call);

    Json args = Json::object();
    if (call.hasChannel) args.set("channel", Json::number(static_cast<int64_t>(call.channel)));
    if (call.hasName) args.set("name", Json::string(call.name));
    for (const auto& arg : call.args) args.set(arg.first, Json::number(arg.second));
    args.set("result", Json::number(static_cast<int64_t>(call.result)));
    if (!call.resultName.empty()) args.set("resultName", Json::string(call.resultName));
    if (call.hasErrorOut) args.set("errorOut", Json::number(static_cast<int64_t>(call.errorOut)));
    const std::string where = ", \"pid\": " + std::to_string(call.pid) + ", \"tid\": " + std::to_string(call.tid);
    event("{\"name\": " + json_quote(call.call) + ", \"cat\": \"call\", \"ph\": \"X\", \"ts\": " + time_text(startNs) +
          ", \"dur\": " + microseconds_text(call.durationNs) + where + ", \"args\": " + args.text() + "}");

    const bool sends = call.call == "ZEVORCommSendData";
    if (sends || call.call == "ZEVORCommReceiveData") {
        (sends ? process.sent : process.received) += bytes_moved(call);
        event("{\"name\": \"bytes moved\", \"ph\": \"C\", \"ts\": " + time_text(call.endNs) + where +
              ", \"args\": {\"sent\": " + std::to_string(process.sent) +
              ", \"received\": " + std::to_string(process.received) + "}}");
    }
    if (call.missedBefore) instant("records missed", call.missedBefore, call.endNs);
    if (call.lostBefore) instant("records lost", call.lostBefore, call.endNs);
    missedMarked_ += call.missedBefore;
    lostMarked_ += call.lostBefore;
    if (buffer_.size() >= kFlushBytes) flush();
}

void TimelineWriter::finish(const TimelineEnd* end) {
    for (const Process& process : processes_) {
        const std::string name =
            (process.program.empty() ? "process " + std::to_string(process.pid) : process.program) + " (" +
            std::to_string(process.bits) + "-bit)";
        event("{\"name\": \"process_name\", \"ph\": \"M\", \"ts\": 0, \"pid\": " + std::to_string(process.pid) +
              ", \"tid\": 0, \"args\": {\"name\": " + json_quote(name) + "}}");
        for (uint32_t tid : process.threads) {
            event("{\"name\": \"thread_name\", \"ph\": \"M\", \"ts\": 0, \"pid\": " + std::to_string(process.pid) +
                  ", \"tid\": " + std::to_string(tid) + ", \"args\": {\"name\": \"thread " + std::to_string(tid) +
                  "\"}}");
        }
    }
    if (end) {
        if (!originKnown_) originNs_ = floor_div(end->endNs, kDayNs) * kDayNs;
        originKnown_ = true;
        if (end->missed > missedMarked_) instant("records missed", end->missed - missedMarked_, end->endNs);
        if (end->lost > lostMarked_) instant("records lost", end->lost - lostMarked_, end->endNs);
        if (end->lapses) instant("recording lapsed", end->lapses, end->endNs);
        if (end->unfinished) instant("calls still running", end->unfinished, end->endNs);
    }
    buffer_ += firstEvent_ ? "]}\n" : "\n]}\n";
    flush();
}

void TimelineWriter::flush() {
    if (problem_.empty() && !buffer_.empty()) problem_ = put_(buffer_);
    buffer_.clear();
}

}  // namespace cli
