// wine_bench.cpp - the Wine benchmark program: ZEVRLINK.DLL against
// DeviceIoControl on the test driver's devices, medians side by side.
//
//   zevr_wine_bench.exe [--reps N] [--sample-ms MS] [--transfer-sample-ms MS]
//                       [--filter TEXT] [--verbose]
//
// Run it through scripts/wine/run-under-wine.sh --driver. Every repetition
// takes one sample of every case, in the state the case prepares (the open
// cases: slots held by this process or by holder copies of it, see
// wine_holders.h), once the driver host has caught up (settle_driver); the
// cases run in one order in even repetitions and in the reverse order in odd
// ones. A sample is about MS milliseconds of library calls (framed
// transfers: the transfer sample length; the open cases: with the untimed
// wait for the driver host after each call, and their time per call is the
// 10th percentile of the sample's calls rather than the mean), an
// even number of iterations or a single one when a call takes longer (the
// count is fixed per case from a first timing). Each iteration is one
// library call and one hand-loop call back to back, their order swapped
// every iteration and every repetition, each timed on its own with
// QueryPerformanceCounter. So both sides see the driver host and the machine
// at the same moments. Then the memcpy baseline. The table gives the medians
// over the repetitions of each sample's time per call, of its library /
// direct ratio (with its 95% interval, from which the verdict on the target
// comes) and of its library - direct difference, and the ratio of the two
// sides' fastest samples. A case judged against another (the open cases
// against the empty table) gets a second table: its library time over the
// other's, repetition by repetition, with the median's interval and the
// verdict, and beside it the same quotient of the direct calls' times,
// which is shown but judges nothing.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "medians.h"
#include "wine_cases.h"
#include "wine_holders.h"

namespace {

using zevr_bench::median;
using zevr_bench::median_interval;
using zevr_bench::Step;
using zevr_bench::verdict;
using zevr_bench::WineCase;

struct Options {
    int reps = 11;
    double sampleMs = 20;
    double transferSampleMs = 0;  // 0: as sampleMs
    std::string filter;
    bool verbose = false;  // every sample on stderr
};

double g_ticksPerSecond = 0;

double now_seconds() {
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return static_cast<double>(ticks.QuadPart) / g_ticksPerSecond;
}

// Seconds per iteration over one sample; negative when a step failed.
double sample(const Step& step, long iterations) {
    const double start = now_seconds();
    for (long i = 0; i < iterations; ++i)
        if (!step()) return -1;
    return (now_seconds() - start) / iterations;
}

struct PairedSample {
    double library, direct;  // seconds per call
};

// The open cases' time per call is the 10th percentile of the sample's
// calls, not their mean. Under Wine the driver host takes an open's and a
// close's requests after they return; whether it runs before the call has
// returned, adding its work to the call's time, is the scheduler's choice,
// and the fastest tenth are calls it left alone.
constexpr double kSettledQuantile = 0.1;

double settled_time(std::vector<double> calls) {
    std::sort(calls.begin(), calls.end());
    return calls[static_cast<size_t>(kSettledQuantile * static_cast<double>(calls.size() - 1))];
}

// Seconds of one call of step, then, untimed, the wait for the driver host
// when `settle`; negative when either failed.
double timed_call(const Step& step, bool settle) {
    const double start = now_seconds();
    if (!step()) return -1;
    const double seconds = now_seconds() - start;
    return settle && !zevr_bench::settle_driver() ? -1 : seconds;
}

// One sample of library and direct calls in alternation, the library first
// in even iterations when `rep` is even; false when a call failed.
bool paired_sample(const WineCase& c, long iterations, int rep, PairedSample* out) {
    double libraryTime = 0, directTime = 0;
    std::vector<double> libraryCalls, directCalls;  // one by one, when settling after each
    for (long i = 0; i < iterations; ++i) {
        const bool libraryFirst = (i + rep) % 2 == 0;
        const double first = timed_call(libraryFirst ? c.library : c.direct, c.settleEachCall);
        const double second = timed_call(libraryFirst ? c.direct : c.library, c.settleEachCall);
        if (first < 0 || second < 0) return false;
        const double library = libraryFirst ? first : second, direct = libraryFirst ? second : first;
        libraryTime += library;
        directTime += direct;
        if (c.settleEachCall) {
            libraryCalls.push_back(library);
            directCalls.push_back(direct);
        }
    }
    out->library = c.settleEachCall ? settled_time(libraryCalls) : libraryTime / iterations;
    out->direct = c.settleEachCall ? settled_time(directCalls) : directTime / iterations;
    return true;
}

// The iterations of a sample of about sampleSeconds of `step` (with the
// waits after it when `settle`); 0 when the step fails.
long iterations_for(const Step& step, bool settle, double sampleSeconds) {
    if (timed_call(step, settle) < 0) return 0;  // warms up, and proves the step works
    const double start = now_seconds();
    if (timed_call(step, settle) < 0) return 0;
    double one = now_seconds() - start;
    if (one < 1e-7) one = 1e-7;
    // One call of each side when a call is long; otherwise an even count, so
    // that every sample is library, direct, direct, library, ... (or the other
    // way round), which cancels a steady drift.
    const double wanted = sampleSeconds / one;
    if (wanted < 2) return 1;
    const long count = wanted > 1e7 ? 10000000L : static_cast<long>(wanted);
    return count + count % 2;
}

std::string readable(double seconds) {
    char text[32];
    const double ns = seconds * 1e9;
    if (ns >= 1e6)
        snprintf(text, sizeof(text), "%.3f ms", ns / 1e6);
    else if (ns >= 1e4)
        snprintf(text, sizeof(text), "%.2f us", ns / 1e3);
    else
        snprintf(text, sizeof(text), "%.1f ns", ns);
    return text;
}

double mib_per_s(double bytes, double seconds) { return bytes / (1024.0 * 1024.0) / seconds; }

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--reps") == 0 && hasValue)
            options->reps = atoi(argv[++i]);
        else if (strcmp(argv[i], "--sample-ms") == 0 && hasValue)
            options->sampleMs = atof(argv[++i]);
        else if (strcmp(argv[i], "--transfer-sample-ms") == 0 && hasValue)
            options->transferSampleMs = atof(argv[++i]);
        else if (strcmp(argv[i], "--filter") == 0 && hasValue)
            options->filter = argv[++i];
        else if (strcmp(argv[i], "--verbose") == 0)
            options->verbose = true;
        else
            return false;
    }
    if (options->transferSampleMs <= 0) options->transferSampleMs = options->sampleMs;
    return options->reps > 0 && options->sampleMs > 0;
}

struct Timings {
    const WineCase* c;
    long iterations = 0, copyIterations = 0;
    std::vector<double> library, direct, ratio, extra, copy;
};

// The case's state in place, and the driver host done with what putting it
// there asked of it (a holder's 49 opens or closes, say).
bool prepared(const WineCase& c) {
    if (c.prepare && !c.prepare()) {
        fprintf(stderr, "wine_bench: cannot prepare %s\n", c.name.c_str());
        return false;
    }
    if (zevr_bench::settle_driver()) return true;
    fprintf(stderr, "wine_bench: the test driver does not answer\n");
    return false;
}

const Timings* find_timings(const std::vector<Timings>& all, const std::string& name) {
    for (const Timings& t : all)
        if (t.c->name == name) return &t;
    return nullptr;
}

void print_comparisons(const std::vector<Timings>& all) {
    bool header = false;
    for (const Timings& t : all) {
        const Timings* other = t.c->relativeTo.empty() ? nullptr : find_timings(all, t.c->relativeTo);
        if (!other) continue;
        if (!header)
            printf(
                "\n| comparison (the library's time per call, repetition by repetition) | median | 95%% interval | "
                "target "
                "| the direct calls' times, the same way (not judged) |\n"
                "|---|---|---|---|---|\n");
        header = true;
        std::vector<double> quotients, directQuotients;
        for (size_t rep = 0; rep < t.library.size() && rep < other->library.size(); ++rep) {
            quotients.push_back(t.library[rep] / other->library[rep]);
            directQuotients.push_back(t.direct[rep] / other->direct[rep]);
        }
        double low = 0, high = 0;
        median_interval(quotients, &low, &high);
        std::string target = "-";
        if (t.c->relativeTarget > 0) {
            char text[48];
            snprintf(text, sizeof(text), "<= %.2f %s", t.c->relativeTarget, verdict(low, high, t.c->relativeTarget));
            target = text;
        }
        printf("| %s / %s | %.4f | %.4f - %.4f | %s | %.4f |\n", t.c->name.c_str(), other->c->name.c_str(),
               median(quotients), low, high, target.c_str(), median(directQuotients));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], zevr_bench::kHoldArgument) == 0)
        return zevr_bench::holder_main(atoi(argv[2]), atoi(argv[3]));
    Options options;
    if (!parse(argc, argv, &options)) {
        fprintf(stderr, "usage: %s [--reps N] [--sample-ms MS] [--transfer-sample-ms MS] [--filter TEXT] [--verbose]\n",
                argv[0]);
        return 2;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerSecond = static_cast<double>(frequency.QuadPart);
    if (!zevr_bench::set_up_cases()) return 2;

    std::vector<Timings> all;
    for (const WineCase& c : zevr_bench::wine_cases()) {
        if (!options.filter.empty() && c.name.find(options.filter) == std::string::npos) continue;
        Timings t;
        t.c = &c;
        const double sampleSeconds = (c.bytes > 0 ? options.transferSampleMs : options.sampleMs) / 1000;
        if (prepared(c)) t.iterations = iterations_for(c.library, c.settleEachCall, sampleSeconds);
        if (c.copy) t.copyIterations = iterations_for(c.copy, false, sampleSeconds);
        if (t.iterations == 0 || !c.direct()) {
            fprintf(stderr, "wine_bench: %s fails\n", c.name.c_str());
            zevr_bench::tear_down_cases();
            return 1;
        }
        all.push_back(t);
    }

    for (int rep = 0; rep < options.reps; ++rep) {
        for (size_t k = 0; k < all.size(); ++k) {
            // Reversed in odd repetitions: a case judged against another
            // comes as often after it as before it.
            Timings& t = all[rep % 2 ? all.size() - 1 - k : k];
            PairedSample pair;
            if (!prepared(*t.c) || !paired_sample(*t.c, t.iterations, rep, &pair)) {
                fprintf(stderr, "wine_bench: %s failed during the run\n", t.c->name.c_str());
                zevr_bench::tear_down_cases();
                return 1;
            }
            t.library.push_back(pair.library);
            t.direct.push_back(pair.direct);
            t.ratio.push_back(pair.library / pair.direct);
            t.extra.push_back(pair.library - pair.direct);
            if (options.verbose)
                fprintf(stderr, "wine_bench: %s library %.6f s direct %.6f s ratio %.4f\n", t.c->name.c_str(),
                        pair.library, pair.direct, pair.library / pair.direct);
            if (t.c->copy) t.copy.push_back(sample(t.c->copy, t.copyIterations));
        }
        fprintf(stderr, "wine_bench: repetition %d of %d done\n", rep + 1, options.reps);
    }
    zevr_bench::tear_down_cases();

    printf(
        "\nSide by side under Wine: library and direct calls alternating, each timed with\n"
        "QueryPerformanceCounter; medians of %d repetitions, with the 95%% interval of the ratio's median\n\n",
        options.reps);
    printf(
        "| case | library | direct | library / direct | 95%% interval | fastest / fastest | target | extra per unit | "
        "MiB/s library / direct / memcpy |\n");
    printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Timings& t : all) {
        const double library = median(t.library), direct = median(t.direct);
        const double ratio = median(t.ratio);
        double low = 0, high = 0;
        median_interval(t.ratio, &low, &high);
        std::string target = "-";
        if (t.c->targetRatio > 0) {
            char text[48];
            snprintf(text, sizeof(text), "<= %.2f %s", t.c->targetRatio, verdict(low, high, t.c->targetRatio));
            target = text;
        }
        char extra[48];
        snprintf(extra, sizeof(extra), "%+.1f ns/%s", median(t.extra) * 1e9 / t.c->units, t.c->unitName);
        char rates[64] = "-";
        if (t.c->bytes > 0)
            snprintf(rates, sizeof(rates), "%.0f / %.0f / %.0f", mib_per_s(t.c->bytes, library),
                     mib_per_s(t.c->bytes, direct), mib_per_s(t.c->bytes, median(t.copy)));
        const double fastest =
            *std::min_element(t.library.begin(), t.library.end()) / *std::min_element(t.direct.begin(), t.direct.end());
        printf("| %s | %s | %s | %.4f | %.4f - %.4f | %.4f | %s | %s | %s |\n", t.c->name.c_str(),
               readable(library).c_str(), readable(direct).c_str(), ratio, low, high, fastest, target.c_str(), extra,
               rates);
    }
    print_comparisons(all);
    fflush(stdout);
    return 0;
}
