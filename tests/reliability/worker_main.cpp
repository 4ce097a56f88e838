// worker_main.cpp - another program that has the library loaded, for the
// tests that need several processes. The library attaches before main, as
// the loader attaches the DLL; ZEVR_SHARED_NAME names the shared region.
//
//   zevr_reliability_worker churn <process> <threads> <channels> <rounds> <ms> <holders> <tally-file>
//       runs the churn workload on devices of its own, writes its tally and
//       exits 0 when it met no problem, 1 when it did.
//   zevr_reliability_worker race <name> <rounds> <board>
//       opens the name once a round, at the moment the test process opens it
//       too, and tells the test its result on the board (RaceWord, churn.h);
//       closes what it opened once the test has looked.
//   zevr_reliability_worker [crash-at|stall-at <point> <skip>] hold <action>...
//       runs each action on the standard devices, prints one line per action
//       with its result and error-out value, then "ready", and waits to be
//       killed (60 s at most). An action is a connection name to open,
//       share:<name> (open asking to share), close:<channel> or
//       send:<channel>:<bytes> (a framed send to address 0, unit size 1).
//       crash-at arms a crash point of the library (stand_in.h, division 8)
//       before the library loads; stall-at arms it to stop the process there
//       instead, until SIGCONT.
//   zevr_reliability_worker [crash-at|stall-at <point> <skip>] run <action>...
//       the same, then exits 0 at once, unloading the library.
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "churn.h"
#include "sim_world.h"
#include "standin/stand_in.h"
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

// False once 30 s went by without the word reading as wanted: the test is gone.
bool wait_for(const uint64_t* word, uint64_t value) {
    const time_t end = time(nullptr) + 30;
    for (uint32_t spin = 1;; ++spin) {
        const uint64_t now = __atomic_load_n(word, __ATOMIC_SEQ_CST);
        if (now == value || now == zevr_rel::kRaceEnd) break;
        if (spin % 1024 == 0 && time(nullptr) > end) return false;
        sched_yield();
    }
    return true;
}

int race(int argc, char** argv) {
    if (argc != 5) return 2;
    uint64_t* board = zevr_rel::map_holders(argv[4], false);
    if (!board) return 2;
    zevr_rel::add_standard_devices(zevr_rel::Route::Driver);
    zevr::standin::record_enable(false);
    const uint64_t rounds = strtoull(argv[3], nullptr, 10);
    for (uint64_t round = 1; round <= rounds; ++round) {
        if (!wait_for(&board[zevr_rel::kRaceGo], round)) return 3;
        if (__atomic_load_n(&board[zevr_rel::kRaceGo], __ATOMIC_SEQ_CST) == zevr_rel::kRaceEnd) break;
        const int32_t result = ZEVORCommOpen(argv[2], nullptr, nullptr);
        __atomic_store_n(&board[zevr_rel::kRaceResult], round << 32 | static_cast<uint32_t>(result), __ATOMIC_SEQ_CST);
        if (!wait_for(&board[zevr_rel::kRaceLooked], round)) return 3;
        if (result >= 0) ZEVORCommClose(result, nullptr, nullptr);
        __atomic_store_n(&board[zevr_rel::kRaceClosed], round, __ATOMIC_SEQ_CST);
    }
    zevr_rel::unmap_holders(board);
    return 0;
}

// One action of hold or run; prints its result and error-out value.
void act(const std::string& action) {
    uint32_t error = 0;
    int32_t result = 0;
    const uint8_t share = ZEVR_OPEN_SHARE;
    if (action.rfind("share:", 0) == 0) {
        result = ZEVORCommOpen(action.c_str() + 6, &share, &error);
    } else if (action.rfind("close:", 0) == 0) {
        result = ZEVORCommClose(atoi(action.c_str() + 6), nullptr, &error);
    } else if (action.rfind("send:", 0) == 0) {
        const char* channel = action.c_str() + 5;
        const char* bytes = strchr(channel, ':');
        std::vector<uint8_t> block(bytes ? strtoul(bytes + 1, nullptr, 10) : 0, 0x5A);
        result = ZEVORCommSendData(atoi(channel), nullptr, block.data(), static_cast<uint32_t>(block.size()), 0, 1,
                                   nullptr, nullptr, &error);
    } else {
        result = ZEVORCommOpen(action.c_str(), nullptr, &error);
    }
    printf("%d %u\n", result, error);
    fflush(stdout);
}

int hold_or_run(int argc, char** argv, bool hold) {
    zevr_rel::add_standard_devices(zevr_rel::Route::Driver);
    for (int i = 1; i < argc; ++i) act(argv[i]);
    printf("ready\n");
    fflush(stdout);
    if (hold) sleep(60);
    return 0;
}

bool arms_a_point(int argc, char** argv) {
    return argc >= 4 && (strcmp(argv[1], "crash-at") == 0 || strcmp(argv[1], "stall-at") == 0);
}

// Armed before the library loads (it attaches in a constructor too, of the
// default priority, which runs later), so that the points of its load can be
// reached. The C library passes a program's constructors its arguments.
__attribute__((constructor(101))) void arm_before_the_load(int argc, char** argv, char**) {
    zevr::platform::CrashPoint point;
    if (!arms_a_point(argc, argv) || !zevr::standin::crash_point_named(argv[2], &point)) return;
    const bool stall = strcmp(argv[1], "stall-at") == 0;
    zevr::standin::arm_crash_point(point, static_cast<uint32_t>(atoi(argv[3])),
                                   stall ? zevr::standin::CrashAction::Stall : zevr::standin::CrashAction::Kill);
}

}  // namespace

int main(int argc, char** argv) {
    if (arms_a_point(argc, argv)) {
        zevr::platform::CrashPoint point;
        if (!zevr::standin::crash_point_named(argv[2], &point)) return 2;
        argc -= 3;
        argv += 3;
    }
    if (argc >= 2 && strcmp(argv[1], "churn") == 0) return churn(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "race") == 0) return race(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "hold") == 0) return hold_or_run(argc - 1, argv + 1, true);
    if (argc >= 2 && strcmp(argv[1], "run") == 0) return hold_or_run(argc - 1, argv + 1, false);
    fprintf(stderr, "usage: %s [crash-at <point> <skip>] churn ... | hold <action>... | run <action>...\n", argv[0]);
    return 2;
}
