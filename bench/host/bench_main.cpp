// bench_main.cpp - the host benchmark program: library against direct
// requests on the stand-in platform, medians side by side.
//
// Without arguments of its own it runs 15 repetitions of every benchmark in
// random interleaved order and reports aggregates only; any --benchmark_*
// argument given replaces the default of the same name. With "--hold ..." it
// is a holder process of the open benchmarks (foreign_holders.h).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_world.h"
#include "benches.h"
#include "foreign_holders.h"
#include "side_by_side.h"

namespace {

bool given(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], flag, strlen(flag)) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], zevr_bench::kHoldArgument) == 0)
        return zevr_bench::holder_main(argv[2], atoi(argv[3]), atoi(argv[4]));
    std::vector<std::string> owned(argv, argv + argc);
    const char* defaults[][2] = {
        {"--benchmark_repetitions", "--benchmark_repetitions=15"},
        {"--benchmark_enable_random_interleaving", "--benchmark_enable_random_interleaving=true"},
        {"--benchmark_report_aggregates_only", "--benchmark_report_aggregates_only=true"},
    };
    for (const auto& flag : defaults)
        if (!given(argc, argv, flag[0])) owned.push_back(flag[1]);
    std::vector<char*> args;
    for (std::string& arg : owned) args.push_back(&arg[0]);
    int count = static_cast<int>(args.size());

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    zevr_bench::set_up_world(zevr_bench::largest_transfer());
    zevr_bench::register_framed_benchmarks();
    zevr_bench::register_raw_benchmarks();
    zevr_bench::register_open_benchmarks();
    zevr_bench::register_call_depth_benchmarks();

    zevr_bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    zevr_bench::tear_down_world();
    return 0;
}
