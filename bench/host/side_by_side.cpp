// side_by_side.cpp - paired timing, and the medians printed as one table.
#include "side_by_side.h"

#include <stdio.h>

#include <chrono>
#include <cmath>

namespace zevr_bench {

namespace {

// Both names are plain case names, without the "/paired" ending. They are looked up only when the
// summary is printed, so a comparison may be added before its cases.
struct Comparison {
    std::string label, numerator, denominator;
};

// The static inside the function is built on first use, so registering works even during static
// initialisation. The vector keeps registration order, which becomes the row order of the table;
// the reporter's own map is sorted by name.
std::vector<std::pair<std::string, CaseInfo>>& cases() {
    static std::vector<std::pair<std::string, CaseInfo>> all;
    return all;
}

std::vector<Comparison>& comparisons() {
    static std::vector<Comparison> all;
    return all;
}

using Clock = std::chrono::steady_clock;

// Nanoseconds for `calls` calls of step; negative when one failed.
double time_block(const Step& step, int calls) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i)
        if (!step()) return -1;
    // The total includes the loop and the std::function call around each step. Both sides carry
    // that same overhead.
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void run_paired(benchmark::State& state, int block, const Prepare& prepare, const Step& library, const Step& direct) {
    prepare();
    double libraryNs = 0, directNs = 0;
    bool libraryFirst = true;
    for (auto _ : state) {
        const double first = time_block(libraryFirst ? library : direct, block);
        const double second = time_block(libraryFirst ? direct : library, block);
        if (first < 0 || second < 0) {
            state.SkipWithError("a call failed");
            return;
        }
        libraryNs += libraryFirst ? first : second;
        directNs += libraryFirst ? second : first;
        libraryFirst = !libraryFirst;
    }
    const double calls = static_cast<double>(state.iterations()) * block;
    state.counters["library_ns"] = libraryNs / calls;
    state.counters["direct_ns"] = directNs / calls;
    state.counters["ratio"] = libraryNs / directNs;
    state.counters["extra_ns"] = (libraryNs - directNs) / calls;
}

void run_copy(benchmark::State& state, const Prepare& prepare, const Step& copy) {
    prepare();
    for (auto _ : state) {
        if (!copy()) {
            state.SkipWithError("copy failed");
            return;
        }
        // Makes the compiler assume that memory is observed here, so the copied bytes count as
        // used and the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
}

// Long enough per repetition for many pairs, short enough for the whole run.
double min_time_for(const CaseInfo& info) { return info.bytes >= 16.0 * 1024 * 1024 ? 0.2 : 0.05; }

double to_ns(double value, benchmark::TimeUnit unit) { return value / benchmark::GetTimeUnitMultiplier(unit) * 1e9; }

// Microseconds start at 1e4 ns, not 1e3: 9000 prints as "9000.0 ns" and 12340 as "12.34 us".
std::string readable(double ns) {
    char text[32];
    if (ns >= 1e6)
        snprintf(text, sizeof(text), "%.3f ms", ns / 1e6);
    else if (ns >= 1e4)
        snprintf(text, sizeof(text), "%.2f us", ns / 1e3);
    else
        snprintf(text, sizeof(text), "%.1f ns", ns);
    return text;
}

double mib_per_s(double bytes, double ns) { return bytes / (1024.0 * 1024.0) / (ns / 1e9); }

// These endings are added at registration and cut off again in ReportRuns to get back the case
// name, so both places must use the same constants.
const std::string kPaired = "/paired";
const std::string kCopy = "/memcpy";

bool ends_with(const std::string& text, const std::string& end) {
    // The size test comes first because the unsigned subtraction would wrap for a shorter text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void add_paired_case(const std::string& name, const CaseInfo& info, int block, Prepare prepare, Step library,
                     Step direct) {
    cases().emplace_back(name, info);
    benchmark::RegisterBenchmark((name + kPaired).c_str(), run_paired, block, prepare, library, direct)
        ->UseRealTime()
        ->MinTime(min_time_for(info));
}

// The minimum time comes from the stored CaseInfo, so a name with no paired case registers
// nothing, without a message.
void add_copy_baseline(const std::string& name, Prepare prepare, Step copy) {
    for (const auto& c : cases()) {
        if (c.first != name) continue;
        benchmark::RegisterBenchmark((name + kCopy).c_str(), run_copy, prepare, copy)
            ->UseRealTime()
            ->MinTime(min_time_for(c.second));
    }
}

void compare(const std::string& label, const std::string& numerator, const std::string& denominator) {
    comparisons().push_back({label, numerator, denominator});
}

void SideBySideReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Google Benchmark makes aggregates only from two or more repetitions; a single one leaves
        // nothing here for the table.
        if (run.run_type != Run::RT_Aggregate || run.error_occurred) continue;
        // function_name is the name as registered, without the parts such as "/real_time" that the
        // full name gains, so the ending can be matched.
        const std::string& name = run.run_name.function_name;
        if (run.aggregate_name == "stddev" && ends_with(name, kPaired)) {
            cases_[name.substr(0, name.size() - kPaired.size())].ratioSpread = run.counters.at("ratio");
            continue;
        }
        if (run.aggregate_name != "median") continue;
        if (ends_with(name, kPaired)) {
            Medians& m = cases_[name.substr(0, name.size() - kPaired.size())];
            // Each counter has its own median, so ratio need not equal libraryNs / directNs.
            // Library times 10, 20, 30 against direct 10, 10, 40 have medians 20 and 10, but the
            // median ratio is 1.
            m.libraryNs = run.counters.at("library_ns");
            m.directNs = run.counters.at("direct_ns");
            m.ratio = run.counters.at("ratio");
            m.extraNs = run.counters.at("extra_ns");
            m.repetitions = run.repetitions;
        } else if (ends_with(name, kCopy)) {
            cases_[name.substr(0, name.size() - kCopy.size())].copyNs = to_ns(run.GetAdjustedRealTime(), run.time_unit);
        }
    }
}

bool SideBySideReporter::print_summary() const {
    const int64_t reps = cases_.empty() ? 0 : cases_.begin()->second.repetitions;
    printf(
        "\nSide by side: library and direct timed in alternating blocks; medians of %lld repetitions,\n"
        "run interleaved in random order (real time), with the 95%% interval of the ratio's median\n\n",
        static_cast<long long>(reps));
    printf(
        "| case | library | direct | library / direct | 95%% interval | target | extra per unit | MiB/s library / "
        "direct / memcpy |\n");
    printf("|---|---|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (const auto& entry : cases()) {
        const CaseInfo& info = entry.second;
        const auto found = cases_.find(entry.first);
        if (found == cases_.end() || found->second.repetitions == 0) continue;
        const Medians& m = found->second;
        // About 95% bounds of the median: its standard error for normal data
        // is 1.2533 times that of the mean.
        const double margin = 1.96 * 1.2533 * m.ratioSpread / std::sqrt(static_cast<double>(m.repetitions));
        const double low = m.ratio - margin, high = m.ratio + margin;
        std::string target = "-";
        if (info.targetRatio > 0) {
            // Met when the whole interval is within the target, missed when
            // all of it is beyond, not resolved when the noise spans it.
            const char* verdict = high <= info.targetRatio ? "met" : low > info.targetRatio ? "MISSED" : "not resolved";
            allMet = allMet && high <= info.targetRatio;
            char text[48];
            snprintf(text, sizeof(text), "<= %.2f %s", info.targetRatio, verdict);
            target = text;
        }
        char extra[48];
        snprintf(extra, sizeof(extra), "%+.1f ns/%s", m.extraNs / info.units, info.unitName);
        char rates[64] = "-";
        if (info.bytes > 0)
            snprintf(rates, sizeof(rates), "%.0f / %.0f / %.0f", mib_per_s(info.bytes, m.libraryNs),
                     mib_per_s(info.bytes, m.directNs), m.copyNs > 0 ? mib_per_s(info.bytes, m.copyNs) : 0.0);
        printf("| %s | %s | %s | %.4f | %.4f - %.4f | %s | %s | %s |\n", entry.first.c_str(),
               readable(m.libraryNs).c_str(), readable(m.directNs).c_str(), m.ratio, low, high, target.c_str(), extra,
               rates);
    }
    bool header = false;
    for (const Comparison& c : comparisons()) {
        const auto top = cases_.find(c.numerator), bottom = cases_.find(c.denominator);
        if (top == cases_.end() || bottom == cases_.end()) continue;
        if (!header) printf("\n| comparison (library) | numerator | denominator | ratio |\n|---|---|---|---|\n");
        header = true;
        printf("| %s | %s | %s | %.3f |\n", c.label.c_str(), readable(top->second.libraryNs).c_str(),
               readable(bottom->second.libraryNs).c_str(), top->second.libraryNs / bottom->second.libraryNs);
    }
    fflush(stdout);
    return allMet;
}

}  // namespace zevr_bench
