// cmd_timeline.cpp - a saved `zevrlink trace --json` made into the timeline
// `trace --timeline` writes: the same lines through the same writer.
#include <stdio.h>

#include <vector>

#include "commands.h"
#include "files.h"
#include "platform_text.h"
#include "timeline_call.h"
#include "timeline_writer.h"

namespace cli {

namespace {

std::string read_whole(const std::string& path, std::string& text) {
    InputFile input;
    std::string problem = input.open(path);
    if (!problem.empty()) return problem;
    text.resize(static_cast<size_t>(input.size()));
    if (text.empty()) return std::string();
    return input.read(reinterpret_cast<uint8_t*>(text.data()), text.size());
}

// Windows PowerShell saves what a program prints as UTF-16 (`> trace.jsonl`)
// or with a byte order mark: such a file is taken as the same text.
std::string as_utf8(const std::string& text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return text.substr(3);
    if (text.compare(0, 2, "\xFF\xFE") != 0) return text;
    std::string out;
    for (size_t at = 2; at + 1 < text.size(); at += 2) {
        uint32_t unit = static_cast<unsigned char>(text[at]) | static_cast<unsigned char>(text[at + 1]) << 8;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < text.size()) {
            const uint32_t low = static_cast<unsigned char>(text[at + 2]) | static_cast<unsigned char>(text[at + 3])
                                                                                << 8;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | unit >> 18);
            out += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

}  // namespace

int run_timeline(Invocation& inv) {
    Output& out = *inv.out;
    const std::string& source = inv.args[0];
    const std::string target = inv.args.size() > 1 ? inv.args[1] : "-";
    const bool toStdout = target == "-";

    std::string text;
    std::string problem = read_whole(source, text);
    if (!problem.empty()) return out.fail(problem);
    text = as_utf8(text);

    // Every line is read before anything is written: a file that is not a
    // trace leaves no half a timeline behind.
    std::vector<TimelineCall> calls;
    TimelineEnd end;
    bool ended = false;
    bool anyLine = false;
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos) stop = text.size();
        std::string line = text.substr(at, stop - at);
        at = stop + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        TimelineLine read;
        problem = read_timeline_line(line, read);
        if (!problem.empty()) return out.fail(source + ", line " + std::to_string(number) + ": " + problem);
        anyLine = true;
        if (read.kind == TimelineLine::Kind::Call) calls.push_back(read.call);
        if (read.kind == TimelineLine::Kind::End) {
            end = read.end;
            ended = true;
        }
    }
    if (!anyLine) return out.fail(source + " holds no line of zevrlink trace --json");

    OutputFile file;
    if (!toStdout) {
        problem = file.create(target);
        if (!problem.empty()) return out.fail(problem);
    }
    TimelineWriter writer([&](const std::string& piece) -> std::string {
        if (!toStdout) return file.write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        write_text(stdout, piece);
        return fflush(stdout) != 0 || ferror(stdout) ? "cannot write the timeline to stdout" : "";
    });
    for (const TimelineCall& call : calls) writer.add(call);
    writer.finish(ended ? &end : nullptr);
    problem = writer.problem();
    if (problem.empty() && !toStdout) problem = file.commit();
    if (!problem.empty()) return out.fail(problem);

    if (toStdout) {
        // stdout holds the timeline: nothing may follow it there.
        out.end_without_result();
        return kExitOk;
    }
    const uint64_t callCount = writer.calls();
    const size_t processCount = writer.processes();
    out.say("%s",
            ("timeline of " + std::to_string(callCount) + (callCount == 1 ? " call" : " calls") + " of " +
             std::to_string(processCount) + (processCount == 1 ? " process" : " processes") + " written to " + target)
                .c_str());
    out.result()
        .set("calls", Json::number(static_cast<int64_t>(callCount)))
        .set("processes", Json::number(static_cast<int64_t>(processCount)))
        .set("file", Json::string(target));
    return kExitOk;
}

}  // namespace cli
