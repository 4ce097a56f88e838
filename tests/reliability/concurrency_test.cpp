// Threads of one process, and several processes of several threads each,
// opening, using and closing channels at the same time on one shared region.
//
// Checked: no slot is ever given to two channels (the workers' holders table,
// and this process's samples of the shared table against it while they run),
// none is lost (the table is empty at the end), and every command block took
// its own sequence value: with N blocks sent from a counter at s, the k-th
// advance hands out (s + k) mod 64, so the values carried must be exactly
// that multiset and the counter must stand at (s + N) mod 64. A lost or
// doubled advance shows as a value carried too often and a counter behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "churn.h"
#include "racer_wait.h"
#include "sequence_counts.h"
#include "core/shared_state.h"
#include "sim_world.h"
#include "worker_process.h"
#include "zevrlink.h"

namespace zevr_rel {
namespace {

using namespace zevr::core;

uint32_t sequence_now() { return __atomic_load_n(&shared().sequence, __ATOMIC_SEQ_CST); }

std::string sequence_problems(uint32_t start, uint32_t end, const ChurnTally& tally) {
    std::string problems;
    if ((start + tally.blocks) % 64 != end)
        problems += "counter went from " + std::to_string(start) + " to " + std::to_string(end) + " for " +
                    std::to_string(tally.blocks) + " blocks; ";
    problems += zevr_test::sequence_count_problems(start, tally.blocks, tally.sequenceCounts);
    return problems;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

void print_figures(const char* what, const ChurnTally& t, const std::string& extra) {
    printf(
        "%s: %llu opens, %llu closes, %llu table-full answers, %llu framed transfers, %llu control requests, "
        "%llu raw calls, %llu resets/configuration calls, %llu command blocks%s\n",
        what, (unsigned long long)t.opens, (unsigned long long)t.closes, (unsigned long long)t.tableFull,
        (unsigned long long)t.framedCalls, (unsigned long long)t.controls, (unsigned long long)t.rawCalls,
        (unsigned long long)t.otherCalls, (unsigned long long)t.blocks, extra.c_str());
}

TEST(Concurrency, ThreadsOfOneProcess) {
    SimWorld world;
    standin::record_enable(false);
    uint64_t holders[kChannelCount] = {};
    ChurnPlan plan;
    plan.threads = 4;
    plan.channelsPerThread = 5;
    plan.rounds = 150;
    plan.milliseconds = 4000;
    plan.holders = holders;
    const uint32_t start = sequence_now();

    const ChurnTally tally = run_churn(plan);
    EXPECT_EQ(joined(tally.problems), "");
    EXPECT_GT(tally.opens, 0u);
    EXPECT_EQ(tally.opens, tally.closes);
    EXPECT_EQ(sequence_problems(start, sequence_now(), tally), "");
    EXPECT_EQ(joined(audit(churn_paths(plan))), "");
    EXPECT_EQ(taken_slots(), 0);
    for (uint64_t holder : holders) EXPECT_EQ(holder, 0u);
    print_figures("threads (1 process x 4 threads)", tally, "");
}

// What this process sees of the table while the workers run: every slot a
// worker marks as held (and still marks, unchanged, after the look) is taken
// in the shared table by that worker, with an open kind.
struct Sampler {
    uint64_t samples = 0;
    uint64_t slotChecks = 0;
    int mostTaken = 0;
    std::vector<std::string> problems;

    void sample(const uint64_t* holders) {
        ++samples;
        int taken = 0;
        for (int32_t channel = 0; channel < kChannelCount; ++channel) {
            const uint64_t before = __atomic_load_n(&holders[channel], __ATOMIC_SEQ_CST);
            const uint64_t claim = load_claim(shared().channels[channel]);
            const uint64_t after = __atomic_load_n(&holders[channel], __ATOMIC_SEQ_CST);
            if (claim_kind(claim) != kFree) ++taken;
            if (before == 0 || before != after) continue;
            ++slotChecks;
            const int32_t kind = claim_kind(claim);
            if (claim_owner(claim) != static_cast<uint32_t>(before >> 32) || (kind != kSerial && kind != kUsbPipe))
                problems.push_back("slot " + std::to_string(channel) + " held by " + std::to_string(before >> 32) +
                                   " but taken as kind " + std::to_string(kind) + " by " +
                                   std::to_string(claim_owner(claim)));
        }
        if (taken > mostTaken) mostTaken = taken;
    }
};

TEST(Concurrency, ProcessesOfSeveralThreads) {
    constexpr int kProcesses = 4;
    SimWorld world;
    const HolderTable table("holders");
    uint64_t* const holders = table.words();
    ASSERT_NE(holders, nullptr);
    const uint32_t start = sequence_now();

    // 4 processes x 3 threads x 5 channels want more than the 50 slots, so
    // some opens find the table full.
    std::vector<WorkerProcess> workers;
    std::vector<std::string> tallyFiles;
    for (int p = 0; p < kProcesses; ++p) {
        tallyFiles.push_back("/tmp" + unique_region_name("tally") + ".txt");
        workers.push_back(start_worker(
            world.region(), {"churn", std::to_string(p), "3", "5", "200", "6000", table.name(), tallyFiles.back()},
            false));
        ASSERT_GT(workers.back().pid, 0);
    }
    Sampler sampler;
    std::vector<int> codes(kProcesses, -1);
    for (int running = kProcesses; running > 0;) {
        sampler.sample(holders);
        for (int p = 0; p < kProcesses; ++p)
            if (workers[p].pid > 0 && worker_ended(workers[p], &codes[p])) --running;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    ChurnTally total;
    for (int p = 0; p < kProcesses; ++p) {
        EXPECT_EQ(codes[p], 0) << "worker " << p;
        std::ifstream file(tallyFiles[p]);
        std::stringstream text;
        text << file.rdbuf();
        total.add(ChurnTally::from_text(text.str()));
        unlink(tallyFiles[p].c_str());
    }
    EXPECT_EQ(joined(total.problems), "");
    EXPECT_EQ(joined(sampler.problems), "");
    EXPECT_GT(total.opens, 0u);
    EXPECT_EQ(total.opens, total.closes);
    EXPECT_EQ(sequence_problems(start, sequence_now(), total), "");
    EXPECT_EQ(taken_slots(), 0);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) EXPECT_EQ(holders[channel], 0u) << channel;
    print_figures("processes (4 processes x 3 threads)", total,
                  ", " + std::to_string(sampler.samples) + " table samples, " + std::to_string(sampler.slotChecks) +
                      " held slots cross-checked, at most " + std::to_string(sampler.mostTaken) + " slots taken");
}

// Two threads released at once open the same free device, round after
// round: exactly one gets it, and the other -13 (or, when both ask to share
// the port, that same channel). A device already open in a higher slot than
// the two racers take stays with its holder: both are refused.
TEST(Concurrency, RacingOpensOfOneFreeDevice) {
    SimWorld world;
    standin::record_enable(false);
    const uint8_t share = ZEVR_OPEN_SHARE;
    const struct {
        const char* name;
        const uint8_t* options;
        bool heldAbove;  // already open in slot 2, above the racers' slots 0 and 1
    } cases[] = {
        {"tovusb-0", nullptr, false},   {"serial-0", nullptr, false}, {"tovparallel", nullptr, false},
        {"tovparallel", &share, false}, {"tovusb-0", nullptr, true},  {"serial-0", nullptr, true},
    };
    // Twenty thousand rounds a case (about 50 ms on an idle machine),
    // or as many as fit in two seconds once 500 are done: on a loaded machine
    // each round waits for three threads to be scheduled in turn, and the
    // whole took minutes.
    constexpr int kRounds = 20000, kLeastRounds = 500, kStop = -2;
    constexpr auto kCaseTime = std::chrono::seconds(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.options ? " shared" : "") + (c.heldAbove ? " held above" : ""));
        int32_t holder = -1;
        if (c.heldAbove) {
            ASSERT_EQ(ZEVORCommOpen("wexusb-0", nullptr, nullptr), 0);
            ASSERT_EQ(ZEVORCommOpen("parallel-0", nullptr, nullptr), 1);
            holder = ZEVORCommOpen(c.name, nullptr, nullptr);
            ASSERT_EQ(holder, 2);
            ASSERT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
            ASSERT_EQ(ZEVORCommClose(1, nullptr, nullptr), 0);
        }
        std::atomic<int> round{-1}, done{0};
        int32_t results[2] = {};
        auto racer = [&](int i) {
            for (int r = 0;; ++r) {
                int now = 0;
                racer_wait_until([&] {
                    now = round.load();
                    return now == r || now == kStop;
                });
                if (now == kStop) return;
                results[i] = ZEVORCommOpen(c.name, c.options, nullptr);
                done.fetch_add(1);
            }
        };
        std::thread a(racer, 0), b(racer, 1);
        int wrong = 0;
        std::string first;
        const auto caseEnd = std::chrono::steady_clock::now() + kCaseTime;
        for (int r = 0; r < kRounds && (r < kLeastRounds || std::chrono::steady_clock::now() < caseEnd); ++r) {
            done.store(0);
            round.store(r);
            racer_wait_until([&] { return done.load() == 2; });
            const int32_t x = results[0], y = results[1];
            bool right = (x >= 0 && y == ZEVR_ERR_BUSY) || (y >= 0 && x == ZEVR_ERR_BUSY);
            if (x >= 0 && y >= 0) right = c.options && x == y;
            if (c.heldAbove) right = x == ZEVR_ERR_BUSY && y == ZEVR_ERR_BUSY;
            if (!right && wrong++ == 0)
                first = "round " + std::to_string(r) + ": " + std::to_string(x) + ", " + std::to_string(y);
            for (int32_t channel : {x, y})
                if (channel >= 0 && channel != holder) ZEVORCommClose(channel, nullptr, nullptr);
        }
        round.store(kStop);
        a.join();
        b.join();
        EXPECT_EQ(wrong, 0) << "first: " << first;
        if (holder >= 0) {
            EXPECT_EQ(ZEVORCommClose(holder, nullptr, nullptr), 0);
        }
        EXPECT_EQ(joined(world.audit()), "");
        EXPECT_EQ(taken_slots(), 0);
    }
}

// The same race between this process and another, each opening at once;
// rounds as above.
TEST(Concurrency, RacingOpensOfOneFreeDeviceInTwoProcesses) {
    SimWorld world;
    standin::record_enable(false);
    constexpr int kRounds = 20000, kLeastRounds = 500;
    constexpr auto kNameTime = std::chrono::seconds(2);
    for (const char* name : {"tovusb-0", "serial-0"}) {
        SCOPED_TRACE(name);
        const HolderTable table("race");
        uint64_t* const board = table.words();
        ASSERT_NE(board, nullptr);
        WorkerProcess worker =
            start_worker(world.region(), {"race", name, std::to_string(kRounds), table.name()}, false);
        // The word once it reads as wanted; false if the worker ended first.
        int code = -1;
        auto await = [&](RaceWord at, uint64_t round, uint64_t* word) {
            for (uint32_t spin = 1;; ++spin) {
                *word = __atomic_load_n(&board[at], __ATOMIC_SEQ_CST);
                if ((at == kRaceResult ? *word >> 32 : *word) == round) return true;
                if (spin % 1024 == 0 && worker_ended(worker, &code)) return false;
                std::this_thread::yield();
            }
        };
        int wrong = 0;
        std::string first;
        const auto nameEnd = std::chrono::steady_clock::now() + kNameTime;
        for (uint64_t r = 1; r <= kRounds && (r <= kLeastRounds || std::chrono::steady_clock::now() < nameEnd); ++r) {
            __atomic_store_n(&board[kRaceGo], r, __ATOMIC_SEQ_CST);
            const int32_t mine = ZEVORCommOpen(name, nullptr, nullptr);
            uint64_t word = 0;
            ASSERT_TRUE(await(kRaceResult, r, &word)) << "the worker ended with " << code;
            const int32_t theirs = static_cast<int32_t>(static_cast<uint32_t>(word));
            const bool right = (mine >= 0 && theirs == ZEVR_ERR_BUSY) || (theirs >= 0 && mine == ZEVR_ERR_BUSY);
            if (!right && wrong++ == 0)
                first = "round " + std::to_string(r) + ": " + std::to_string(mine) + ", " + std::to_string(theirs);
            if (mine >= 0) ZEVORCommClose(mine, nullptr, nullptr);
            __atomic_store_n(&board[kRaceLooked], r, __ATOMIC_SEQ_CST);
            ASSERT_TRUE(await(kRaceClosed, r, &word)) << "the worker ended with " << code;
        }
        __atomic_store_n(&board[kRaceGo], kRaceEnd, __ATOMIC_SEQ_CST);
        EXPECT_EQ(wait_worker(worker), 0);
        EXPECT_EQ(wrong, 0) << "first: " << first;
        EXPECT_EQ(taken_slots(), 0);
    }
}

}  // namespace
}  // namespace zevr_rel
