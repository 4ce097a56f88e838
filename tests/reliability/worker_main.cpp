// worker_main.cpp - another program that has the library loaded, for the
// tests that need several processes. The library attaches before main, as
// the loader attaches the DLL; ZEVR_SHARED_NAME names the shared region.
//
//   zevr_reliability_worker churn <process> <threads> <channels> <rounds> <ms> <holders> <tally-file>
//       runs the churn workload on devices of its own, writes its tally and
//       exits 0 when it met no problem, 1 when it did.
//   zevr_reliability_worker hold <name>...
//       opens each name on the standard devices, prints one line per name
//       with its result, then "ready", and waits to be killed (60 s at most).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "churn.h"
#include "platform/host/stand_in.h"
#include "sim_world.h"
#include "zevrlink.h"

namespace {

int churn(int argc, char** argv) {
    if (argc != 9) return 2;
    zevr_rel::ChurnPlan plan;
    plan.process = atoi(argv[2]);
    plan.threads = atoi(argv[3]);
    plan.channelsPerThread = atoi(argv[4]);
    plan.rounds = atoi(argv[5]);
    plan.milliseconds = atoi(argv[6]);
    plan.holders = zevr_rel::map_holders(argv[7], false);
    if (!plan.holders) return 2;
    zevr::standin::record_enable(false);  // a long run; nothing here reads the record

    zevr_rel::ChurnTally tally = zevr_rel::run_churn(plan);
    for (const std::string& problem : zevr_rel::audit(zevr_rel::churn_paths(plan)))
        tally.problems.push_back("process " + std::to_string(plan.process) + " left: " + problem);
    std::ofstream(argv[8]) << tally.to_text();
    zevr_rel::unmap_holders(plan.holders);
    return tally.problems.empty() ? 0 : 1;
}

int hold(int argc, char** argv) {
    zevr_rel::add_standard_devices(zevr_rel::Route::Driver);
    for (int i = 2; i < argc; ++i) {
        uint32_t error = 0;
        const int32_t channel = ZEVORCommOpen(argv[i], nullptr, &error);
        printf("%d %u\n", channel, error);
    }
    printf("ready\n");
    fflush(stdout);
    sleep(60);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "churn") == 0) return churn(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "hold") == 0) return hold(argc, argv);
    fprintf(stderr, "usage: %s churn ... | hold <name>...\n", argv[0]);
    return 2;
}
