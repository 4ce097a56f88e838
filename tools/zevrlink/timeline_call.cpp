// timeline_call.cpp - the members of a trace --json line, checked: a file
// from anywhere may hold anything.
#include "timeline_call.h"

#include "json_read.h"
#include "trace/trace_calls.h"

namespace cli {

namespace {

class Members {
public:
    explicit Members(const JsonMembers& members) : members_(members) {}

    bool has(const char* key) const { return members_.count(key) != 0; }

    // The integer member key within [low, high]; false (and problem()) when
    // it is missing or not such a number.
    bool integer(const char* key, int64_t low, int64_t high, int64_t* out) {
        auto found = members_.find(key);
        if (found == members_.end()) return fault(std::string("no ") + key);
        if (!json_integer(found->second, out) || *out < low || *out > high) {
            return fault(std::string(key) + " is not a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
        }
        return true;
    }
    bool text(const char* key, std::string* out) {
        auto found = members_.find(key);
        if (found == members_.end()) return fault(std::string("no ") + key);
        if (found->second.kind != JsonValue::Kind::String) return fault(std::string(key) + " is not a string");
        *out = found->second.text;
        return true;
    }
    template <typename T>
    bool optional_integer(const char* key, int64_t low, int64_t high, T* out, bool* present = nullptr) {
        if (present) *present = has(key);
        if (!has(key)) return true;
        int64_t value;
        if (!integer(key, low, high, &value)) return false;
        *out = static_cast<T>(value);
        return true;
    }
    bool optional_text(const char* key, std::string* out, bool* present = nullptr) {
        if (present) *present = has(key);
        return !has(key) || text(key, out);
    }
    const std::string& problem() const { return problem_; }
    bool fault(const std::string& what) {
        problem_ = what;
        return false;
    }

private:
    const JsonMembers& members_;
    std::string problem_;
};

constexpr int64_t kU32 = 0xFFFFFFFFLL;
constexpr int64_t kI32Low = -0x80000000LL;
constexpr int64_t kI32High = 0x7FFFFFFFLL;

const zevr::trace::CallDescription* described(const std::string& name) {
    for (uint32_t call = 1; call < zevr::trace::kCallEnd; ++call) {
        if (name == zevr::trace::kCallDescriptions[call].name) return &zevr::trace::kCallDescriptions[call];
    }
    return nullptr;
}

bool read_call(Members& m, TimelineCall& call) {
    int64_t value;
    if (!m.text("call", &call.call)) return false;
    if (!m.integer("pid", 0, kU32, &value)) return false;
    call.pid = static_cast<uint32_t>(value);
    if (!m.integer("tid", 0, kU32, &value)) return false;
    call.tid = static_cast<uint32_t>(value);
    if (!m.integer("bits", 32, 64, &value)) return false;
    if (value != 32 && value != 64) return m.fault("bits is neither 32 nor 64");
    call.bits = static_cast<int>(value);
    if (!m.integer("result", kI32Low, kI32High, &value)) return false;
    call.result = static_cast<int32_t>(value);
    // Lines of a zevrlink from before the timeline have no times it can use.
    if (!m.integer("endNs", 0, kTimelineMaxNs, &call.endNs)) return false;
    if (!m.integer("durationNs", 0, kTimelineMaxNs, &call.durationNs)) return false;
    if (!m.optional_text("program", &call.program)) return false;
    if (!m.optional_integer("channel", kI32Low, kI32High, &call.channel, &call.hasChannel)) return false;
    if (!m.optional_text("name", &call.name, &call.hasName)) return false;
    if (!m.optional_text("resultName", &call.resultName)) return false;
    if (!m.optional_integer("errorOut", 0, kU32, &call.errorOut, &call.hasErrorOut)) return false;
    if (!m.optional_integer("missedBefore", 0, kU32, &call.missedBefore)) return false;
    if (!m.optional_integer("lostBefore", 0, kU32, &call.lostBefore)) return false;
    call.args.clear();
    if (const zevr::trace::CallDescription* description = described(call.call)) {
        for (const char* arg : description->args) {
            if (!arg || !m.has(arg)) continue;
            if (!m.integer(arg, kI32Low, kU32, &value)) return false;
            call.args.emplace_back(arg, value);
        }
    }
    return true;
}

bool read_end(Members& m, TimelineEnd& end) {
    return m.integer("endNs", 0, kTimelineMaxNs, &end.endNs) && m.optional_integer("missed", 0, kU32, &end.missed) &&
           m.optional_integer("lost", 0, kU32, &end.lost) && m.optional_integer("lapses", 0, kU32, &end.lapses) &&
           m.optional_integer("unfinished", 0, kU32, &end.unfinished);
}

}  // namespace

std::string read_timeline_line(const std::string& text, TimelineLine& line) {
    JsonMembers members;
    std::string problem = read_json_object(text, members);
    if (!problem.empty()) return problem;
    Members m(members);
    line = TimelineLine();
    if (m.has("call")) {
        line.kind = TimelineLine::Kind::Call;
        return read_call(m, line.call) ? std::string() : m.problem();
    }
    // The summary of a trace that ended well; a failure's object ends it too,
    // with nothing to mark.
    auto command = members.find("command");
    auto ok = members.find("ok");
    if (command == members.end() || command->second.kind != JsonValue::Kind::String ||
        command->second.text != "trace" || ok == members.end())
        return "not a line of zevrlink trace --json";
    if (ok->second.text != "true") return std::string();
    line.kind = TimelineLine::Kind::End;
    return read_end(m, line.end) ? std::string() : m.problem();
}

}  // namespace cli
