// side_by_side.h - the library and the direct path timed in pairs.
//
// A case is one Google Benchmark named "<case>/paired": every iteration runs
// a block of library calls and a block of direct calls back to back, their
// order swapped each time, and times each block on its own. So both sides
// see the same machine at the same moment, and drift or a busy neighbour
// cancels out of their ratio. Each repetition reports, as counters, the
// library's and the direct path's time per call, their ratio and their
// difference; Google
// Benchmark runs the repetitions of all cases interleaved in random order and
// the reporter prints the medians over the repetitions, and judges a target
// on the median ratio's 95% interval. Transfers also have
// "<case>/memcpy", the bytes copied with nothing else.
#ifndef ZEVR_BENCH_HOST_SIDE_BY_SIDE_H
#define ZEVR_BENCH_HOST_SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zevr_bench {

struct CaseInfo {
    double units = 1;  // units of work per call
    const char* unitName = "call";
    double bytes = 0;        // bytes moved per call (0: not a transfer)
    double targetRatio = 0;  // library / direct must stay at or below this (0: none)
};

// One call of a side; false when it did not succeed.
using Step = std::function<bool()>;

// Puts the simulated system into the state a case needs, before its timing.
using Prepare = std::function<void()>;

// Registers "<name>/paired"; block is the calls per timed block.
void add_paired_case(const std::string& name, const CaseInfo& info, int block, Prepare prepare, Step library,
                     Step direct);
// Registers "<name>/memcpy" for a case added before.
void add_copy_baseline(const std::string& name, Prepare prepare, Step copy);

// A comparison of two cases' library times (e.g. an open on a full table
// against one on an empty table), printed below the table.
void compare(const std::string& label, const std::string& numerator, const std::string& denominator);

class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the table; returns false unless every target was met.
    bool print_summary() const;

private:
    struct Medians {
        double libraryNs = 0, directNs = 0, ratio = 0, ratioSpread = 0, extraNs = 0, copyNs = 0;
        int64_t repetitions = 0;
    };
    std::map<std::string, Medians> cases_;
};

}  // namespace zevr_bench

#endif
