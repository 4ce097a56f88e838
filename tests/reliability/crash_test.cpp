// Processes killed while they hold channels: their slots stay taken while
// they live, and the next open in any process after their death reclaims
// them all, so that their devices open again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "churn.h"
#include "core/shared_state.h"
#include "platform/platform.h"
#include "sim_world.h"
#include "worker_process.h"
#include "zevrlink.h"

namespace zevr_rel {
namespace {

using namespace zevr::core;

const std::vector<std::string> kNames = {"serial-0", "tovusb-0", "tovparallel", "parallel-0", "wexusb-0"};

std::string read_text_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::vector<int32_t> slots_owned_by(pid_t pid) {
    std::vector<int32_t> owned;
    for (int32_t channel = 0; channel < kChannelCount; ++channel)
        if (claim_owner(load_claim(shared().channels[channel])) == static_cast<uint32_t>(pid) &&
            claim_kind(load_claim(shared().channels[channel])) != kFree)
            owned.push_back(channel);
    return owned;
}

// A worker that opened every standard name and now holds them.
WorkerProcess start_holder(const SimWorld& world, std::vector<int32_t>* channels) {
    std::vector<std::string> args = {"hold"};
    args.insert(args.end(), kNames.begin(), kNames.end());
    WorkerProcess holder = start_worker(world.region(), args, true);
    for (size_t i = 0; i < kNames.size(); ++i) {
        const std::string line = read_line(holder, 10000);
        channels->push_back(atoi(line.c_str()));
        EXPECT_EQ(line, std::to_string(i) + " 0") << kNames[i];
    }
    EXPECT_EQ(read_line(holder, 10000), "ready");
    return holder;
}

void kill_worker(WorkerProcess& worker) { kill(worker.pid, SIGKILL); }

TEST(Crash, SlotsOfAKilledProcessAreReclaimedByTheNextOpen) {
    SimWorld world;
    std::vector<int32_t> channels;
    WorkerProcess holder = start_holder(world, &channels);
    const pid_t pid = holder.pid;
    EXPECT_EQ(slots_owned_by(pid), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // Alive, it keeps them: every name is taken, and a refused open changes nothing.
    for (const std::string& name : kNames) {
        uint32_t error = 0xDEAD;
        EXPECT_EQ(ZEVORCommOpen(name.c_str(), nullptr, &error), ZEVR_ERR_BUSY) << name;
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(slots_owned_by(pid).size(), kNames.size());

    // Killed (and not reaped yet), it holds nothing: one open takes all back.
    kill_worker(holder);
    for (int i = 0; i < 500 && zevr::platform::process_alive(static_cast<uint32_t>(pid), 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(slots_owned_by(pid).size(), 0u);
    EXPECT_EQ(taken_slots(), 1);
    EXPECT_EQ(wait_worker(holder), 128 + SIGKILL);

    // Every device opens again here.
    for (const std::string& name : kNames) {
        if (name == "tovusb-0") continue;
        EXPECT_GE(ZEVORCommOpen(name.c_str(), nullptr, &error), 0) << name << " error " << error;
    }
    EXPECT_EQ(joined(world.audit()), "");
    close_all_channels();
    EXPECT_EQ(taken_slots(), 0);
    printf("crash: 1 holder of %zu channels killed, its slots reclaimed by one open\n", kNames.size());
}

TEST(Crash, ALiveProcessKeepsItsSlotsWhenAnotherDies) {
    SimWorld world;
    std::vector<int32_t> first, second;
    WorkerProcess alive = start_holder(world, &first);
    // The second holder finds every name taken by the first.
    WorkerProcess doomed = start_worker(world.region(), {"hold", "tovusb-0", "kalmusb-0"}, true);
    EXPECT_EQ(read_line(doomed, 10000), "-13 0");
    EXPECT_EQ(read_line(doomed, 10000), "-4 2");  // no such device on the standard set
    EXPECT_EQ(read_line(doomed, 10000), "ready");
    kill_worker(doomed);
    EXPECT_EQ(wait_worker(doomed), 128 + SIGKILL);

    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(slots_owned_by(alive.pid).size(), kNames.size());
    kill_worker(alive);
    EXPECT_EQ(wait_worker(alive), 128 + SIGKILL);
    EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), 0);
    close_all_channels();
    EXPECT_EQ(taken_slots(), 0);
}

// Workers killed at any moment of their work, opens and closes included,
// while another keeps working: the survivor meets no problem, and afterwards
// one open here reclaims whatever the dead left, half-done opens included.
TEST(Crash, WorkersKilledAtRandomMoments) {
    constexpr int kRounds = 8;
    SimWorld world;
    const HolderTable table("crash-holders");
    uint64_t* const holders = table.words();
    ASSERT_NE(holders, nullptr);
    std::minstd_rand random(2024);
    int leftAtDeath = 0, reclaimedHere = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string survivorLog = "/tmp/" + unique_region_name("crash-survivor").substr(1) + ".txt";
        WorkerProcess survivor =
            start_worker(world.region(), {"churn", "0", "2", "5", "1000", "300", table.name(), survivorLog}, false);
        WorkerProcess victim =
            start_worker(world.region(), {"churn", "1", "3", "5", "1000", "5000", table.name(), "/dev/null"}, false);
        const pid_t victimPid = victim.pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 500));
        kill_worker(victim);
        EXPECT_EQ(wait_worker(victim), 128 + SIGKILL);
        leftAtDeath += static_cast<int>(slots_owned_by(victimPid).size());
        EXPECT_EQ(wait_worker(survivor), 0) << read_text_file(survivorLog);
        unlink(survivorLog.c_str());

        // The survivor's opens reclaimed those that decided one of them; only
        // the dead worker's can be left, until a full table frees them.
        const int left = taken_slots();
        EXPECT_EQ(static_cast<int>(slots_owned_by(victimPid).size()), left);
        reclaimedHere += left;
        reclaim_with_a_full_table();
        EXPECT_EQ(taken_slots(), 0);
        uint32_t error = 0xDEAD;
        EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), 0) << error;
        EXPECT_EQ(taken_slots(), 1);
        close_all_channels();
        EXPECT_EQ(taken_slots(), 0);
        // The dead worker's marks go with it.
        for (int32_t channel = 0; channel < kChannelCount; ++channel)
            __atomic_store_n(&holders[channel], uint64_t{0}, __ATOMIC_SEQ_CST);
    }
    printf(
        "crash: %d workers killed at random moments, %d of their slots still taken when reaped, all reclaimed "
        "(%d by the surviving worker's opens, %d by a full table here)\n",
        kRounds, leftAtDeath, leftAtDeath - reclaimedHere, reclaimedHere);
}

}  // namespace
}  // namespace zevr_rel
