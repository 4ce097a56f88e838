// Processes killed at the library's crash points (platform/crash_point.h),
// each at the one moment that leaves the shared region in a state of its
// own, and what the survivors see afterwards: every slot of the dead process
// reclaimed by the next open of one of its devices (or by a full table), its
// devices openable, no share count left over.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/shared_state.h"
#include "core/shared_state_init.h"
#include "process_start.h"
#include "core/process_attach.h"
#include "sim_world.h"
#include "worker_process.h"
#include "zevrlink.h"

namespace zevr_rel {
namespace {

using namespace zevr::core;

constexpr int kKilled = 128 + SIGKILL;
// How long a worker's next line or stop may take: generous, since a loaded
// machine can hold a starting or resumed process for seconds; each wait ends
// as soon as the event comes.
constexpr int kEventWaitMs = 30000;

// Every line a worker prints until its output ends.
std::vector<std::string> all_lines(const WorkerProcess& worker) {
    std::vector<std::string> lines;
    for (std::string line = read_line(worker, kEventWaitMs); !line.empty(); line = read_line(worker, kEventWaitMs))
        lines.push_back(line);
    return lines;
}

// A worker that died: its id and the start tag its claims carry.
struct Dead {
    uint32_t id = 0;
    uint32_t tag = 0;
    uint64_t startTime = 0;
    uint64_t claim(int32_t kind) const { return make_claim(kind, id, tag); }
};

// Runs the worker's actions with point armed (after skip passes); it must die
// there. Returns what it printed, and who it was.
std::vector<std::string> run_to_crash(const std::string& region, const char* point, int skip,
                                      const std::vector<std::string>& actions, Dead* dead) {
    std::vector<std::string> args = {"crash-at", point, std::to_string(skip), "hold"};
    args.insert(args.end(), actions.begin(), actions.end());
    WorkerProcess worker = start_worker(region, args, true);
    const std::vector<std::string> lines = all_lines(worker);
    // Read before it is reaped: a killed process keeps its start time till then.
    dead->id = static_cast<uint32_t>(worker.pid);
    dead->startTime = zevr_test::process_start_time(worker.pid);
    dead->tag = zevr::platform::start_tag(dead->startTime);
    EXPECT_NE(dead->startTime, 0u);
    EXPECT_EQ(wait_worker(worker), kKilled) << point << ": the worker did not die there";
    return lines;
}

// A worker that ran its actions and now holds what they opened.
WorkerProcess start_holding(const std::string& region, const std::vector<std::string>& actions,
                            const std::vector<std::string>& expected) {
    std::vector<std::string> args = {"hold"};
    args.insert(args.end(), actions.begin(), actions.end());
    WorkerProcess holder = start_worker(region, args, true);
    for (const std::string& line : expected) EXPECT_EQ(read_line(holder, kEventWaitMs), line);
    EXPECT_EQ(read_line(holder, kEventWaitMs), "ready");
    return holder;
}

uint64_t claim_of(int32_t channel) { return load_claim(shared().channels[channel]); }
uint32_t share_count(int32_t channel) {
    return __atomic_load_n(&shared().channels[channel].shareCount, __ATOMIC_SEQ_CST);
}

int32_t open_here(const char* name, const uint8_t* options = nullptr) {
    uint32_t error = 0xDEAD;
    const int32_t channel = ZEVORCommOpen(name, options, &error);
    EXPECT_EQ(error, 0u) << name;
    return channel;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Nothing of this process left open or taken, and no slot taken by anyone.
void expect_all_clear(const SimWorld& world) {
    close_all_channels();
    EXPECT_EQ(joined(world.audit()), "");
    EXPECT_EQ(taken_slots(), 0);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) EXPECT_EQ(share_count(channel), 0u) << channel;
}

TEST(CrashPoint, OpenKilledBeforeTheSlotHasItsKind) {
    SimWorld world;
    Dead dead;
    EXPECT_EQ(run_to_crash(world.region(), "slot-taken", 0, {"tovusb-0"}, &dead), std::vector<std::string>{});
    EXPECT_EQ(claim_of(0), dead.claim(kOpening));

    // The device it was meant for is not taken; the half-taken slot, which
    // names no device, is freed once the table is full.
    EXPECT_EQ(open_here("tovusb-0"), 1);
    EXPECT_EQ(taken_slots(), 2);
    reclaim_with_a_full_table();
    EXPECT_EQ(taken_slots(), 1);
    expect_all_clear(world);
}

TEST(CrashPoint, ReclaimKilledAfterTakingOverADeadSlot) {
    SimWorld world;
    // A first holder with a shared port channel and a USB tool dies.
    WorkerProcess holder =
        start_holding(world.region(), {"tovparallel", "share:tovparallel", "share:tovparallel", "tovusb-0"},
                      {"0 0", "0 0", "0 0", "1 0"});
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(wait_worker(holder), kKilled);

    // The next process dies while it reclaims the first dead slot, for an
    // open of the port it held.
    Dead reclaimer;
    EXPECT_EQ(run_to_crash(world.region(), "releasing-slot", 0, {"tovparallel"}, &reclaimer),
              std::vector<std::string>{});
    EXPECT_EQ(claim_of(0), reclaimer.claim(kOpening));

    // The port opens here, with no holder counted: its first close releases
    // it. The tool comes back at its next open, and the half-freed slot once
    // the table is full.
    EXPECT_EQ(open_here("tovparallel"), 2);
    EXPECT_EQ(share_count(2), 0u);
    EXPECT_EQ(open_here("tovusb-0"), 1);
    EXPECT_EQ(ZEVORCommClose(2, nullptr, nullptr), 0);
    EXPECT_EQ(standin::open_count(standin::kPortDriverPath), 0u);
    EXPECT_EQ(ZEVORCommClose(2, nullptr, nullptr), ZEVR_ERR_CHANNEL);
    reclaim_with_a_full_table();
    EXPECT_EQ(claim_of(0), kFreeClaim);
    expect_all_clear(world);
}

// Killed while its slot names the device it was opening: the device opens
// at once, whether that slot is below the next open's or above it.
TEST(CrashPoint, OpenKilledWhileLookingForTheDevicesHolder) {
    SimWorld world;
    Dead dead;
    EXPECT_EQ(run_to_crash(world.region(), "open-deciding", 0, {"tovusb-0"}, &dead), std::vector<std::string>{});
    EXPECT_EQ(claim_of(0), dead.claim(deciding(kUsbPipe)));
    EXPECT_EQ(open_here("tovusb-0"), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);

    EXPECT_EQ(open_here("wexusb-0"), 0);
    EXPECT_EQ(run_to_crash(world.region(), "open-deciding", 0, {"tovusb-0"}, &dead), std::vector<std::string>{});
    EXPECT_EQ(claim_of(1), dead.claim(deciding(kUsbPipe)));
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    EXPECT_EQ(open_here("tovusb-0"), 0);
    // The slot above, which named no device it held, goes once the table is full.
    reclaim_with_a_full_table();
    EXPECT_EQ(taken_slots(), 1);
    expect_all_clear(world);
}

// Killed while it reset a dead holder's tool, its slot held as resetting: the
// next open of that tool resets it after all and opens it.
TEST(CrashPoint, ReclaimKilledWhileResettingADeadHoldersTool) {
    SimWorld world;
    WorkerProcess holder = start_holding(world.region(), {"tovusb-0"}, {"0 0"});
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(wait_worker(holder), kKilled);
    Dead reclaimer;
    EXPECT_EQ(run_to_crash(world.region(), "resetting-tool", 0, {"tovusb-0"}, &reclaimer), std::vector<std::string>{});
    EXPECT_EQ(claim_of(0), reclaimer.claim(kResetting));

    EXPECT_EQ(open_here("tovusb-0"), 0);
    EXPECT_EQ(world.devices().tool->resets, 1u);
    expect_all_clear(world);
}

// A killed process's id now taken by an unrelated process that runs: every
// claim it left, the transitional ones too, carries its start tag, so none
// passes for the live process's. The tool it was resetting opens; a full
// table whose owners have ended gives a slot.
TEST(CrashPoint, ClaimsOfAKilledProcessAreNotThoseOfTheNextWithItsId) {
    const struct {
        const char* point;
        bool deadHolderFirst;  // a killed holder of the tool, for the worker to reclaim
        int32_t kindLeft;
    } cases[] = {
        {"slot-taken", false, kOpening},
        {"releasing-slot", true, kOpening},
        {"resetting-tool", true, kResetting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        SimWorld world;
        if (c.deadHolderFirst) {
            WorkerProcess holder = start_holding(world.region(), {"tovusb-0"}, {"0 0"});
            kill(holder.pid, SIGKILL);
            EXPECT_EQ(wait_worker(holder), kKilled);
        }
        Dead dead;
        EXPECT_EQ(run_to_crash(world.region(), c.point, 0, {"tovusb-0"}, &dead), std::vector<std::string>{});
        ASSERT_EQ(claim_of(0), dead.claim(c.kindLeft));
        standin::mark_process_alive(dead.id, dead.startTime + 1, true);

        if (c.kindLeft == kResetting) {
            EXPECT_EQ(open_here("tovusb-0"), 0);
            EXPECT_EQ(world.devices().tool->resets, 1u);
        } else {
            EXPECT_EQ(open_on_a_full_table("serial-0"), 0);
        }
        expect_all_clear(world);
    }
}

TEST(CrashPoint, CloseKilledAfterReleasingTheHandle) {
    SimWorld world;
    Dead dead;
    EXPECT_EQ(run_to_crash(world.region(), "close-released", 0, {"tovusb-0", "serial-0", "close:0"}, &dead),
              (std::vector<std::string>{"0 0", "1 0"}));
    EXPECT_EQ(claim_of(0), dead.claim(kUsbPipe));

    EXPECT_EQ(open_here("tovusb-0"), 0);
    EXPECT_EQ(open_here("serial-0"), 1);
    EXPECT_EQ(taken_slots(), 2);
    expect_all_clear(world);
}

TEST(CrashPoint, OpenKilledBetweenThePortClaimAndItsLocalEntry) {
    SimWorld world;
    Dead dead;
    EXPECT_EQ(run_to_crash(world.region(), "port-claimed", 0, {"tovparallel"}, &dead), std::vector<std::string>{});
    EXPECT_EQ(claim_of(0), dead.claim(kPortDriver));

    // The port opens and is claimed here; a sharing open shares this
    // process's channel, not the dead one's.
    const uint8_t share = ZEVR_OPEN_SHARE;
    EXPECT_EQ(open_here("tovparallel"), 0);
    EXPECT_EQ(world.devices().port->claims, 1u);
    EXPECT_EQ(open_here("tovparallel", &share), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), ZEVR_ERR_CHANNEL);
    expect_all_clear(world);
}

TEST(CrashPoint, HolderKilledInTheMiddleOfATransfer) {
    SimWorld world;
    const uint32_t before = shared().sequence;
    constexpr uint32_t kThreeChunks = 2 * 65534u + 100u;
    Dead dead;
    // Killed after the second chunk's command block, before its data.
    EXPECT_EQ(run_to_crash(world.region(), "transfer-announced", 1,
                           {"tovusb-0", "send:0:" + std::to_string(kThreeChunks)}, &dead),
              std::vector<std::string>{"0 0"});
    // Each block announced took its value, and only those.
    EXPECT_EQ(shared().sequence, (before + 2) % 64);

    // The tool is free again and a whole transfer goes there and back.
    ASSERT_EQ(open_here("tovusb-0"), 0);
    std::vector<uint8_t> sent(kThreeChunks), received(kThreeChunks);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 13 + 1);
    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommSendData(0, nullptr, sent.data(), kThreeChunks, 0, 1, nullptr, nullptr, &error),
              static_cast<int32_t>(kThreeChunks));
    EXPECT_EQ(ZEVORCommReceiveData(0, nullptr, received.data(), kThreeChunks, 0, 1, nullptr, nullptr, &error),
              static_cast<int32_t>(kThreeChunks));
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(shared().sequence, (before + 2 + 6) % 64);
    expect_all_clear(world);
}

TEST(CrashPoint, PortHolderKilledWithSharersCounted) {
    SimWorld world;
    WorkerProcess holder =
        start_holding(world.region(), {"tovparallel", "share:tovparallel", "share:tovparallel"}, {"0 0", "0 0", "0 0"});
    EXPECT_EQ(share_count(0), 2u);
    // Alive, it keeps the port: another process can neither open nor share it.
    const uint8_t share = ZEVR_OPEN_SHARE;
    EXPECT_EQ(open_here("tovparallel", &share), ZEVR_ERR_BUSY);
    EXPECT_EQ(share_count(0), 2u);
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(wait_worker(holder), kKilled);

    // Dead, its port opens again into its slot without the count, released
    // by one close; and a COM port landing there is released by its one close.
    EXPECT_EQ(open_here("tovparallel"), 0);
    EXPECT_EQ(share_count(0), 0u);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(open_here("serial-0"), 0);
    EXPECT_EQ(share_count(0), 0u);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    EXPECT_EQ(standin::open_count(kComPath), 0u);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), ZEVR_ERR_CHANNEL);
    expect_all_clear(world);
}

// The steps of the initialisation, each a point at which the initialiser can
// stall or die.
const char* const kInitialisationSteps[] = {"region-claimed", "region-half-written", "region-written"};

// The initialiser stalls (held as by a debugger, not killed) at each step of
// the initialisation. A process that loads the library meanwhile waits 5 s
// and does not join: it writes nothing of the region and its opens answer
// -17 with 1460 (ERROR_TIMEOUT); Info works. When the initialiser resumes,
// its initialisation is the only one: its channel stays its own, the other's
// next open joins and sees it taken, and a third program sees both.
TEST(CrashPoint, InitialiserStalledAtEachStepIsNeverTakenOver) {
    for (const char* step : kInitialisationSteps) {
        SCOPED_TRACE(step);
        const std::string region = unique_region_name("stalled");
        WorkerProcess first = start_worker(region, {"stall-at", step, "0", "hold", "tovusb-0"}, true);
        if (!wait_stopped(first, kEventWaitMs)) {
            // Not left behind, stopped later with the region mapped.
            if (first.pid > 0) kill(first.pid, SIGKILL);
            wait_worker(first);
            FAIL() << "the initialiser did not stop at " << step;
        }
        void* view = nullptr;
        {
            zevr_test::TestRegion second(region);
            view = zevr::platform::map_shared_region(kRegionPlainName, sizeof(SharedState));
            ASSERT_NE(view, nullptr);
            std::vector<uint8_t> before(static_cast<uint8_t*>(view), static_cast<uint8_t*>(view) + sizeof(SharedState));
            second.attach();
            EXPECT_EQ(memcmp(before.data(), view, before.size()), 0) << "the waiter wrote the region";
            add_standard_devices(Route::Driver);
            uint32_t error = 0;
            EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), ZEVR_ERR_NO_SHARED_TABLE);
            EXPECT_EQ(error, 1460u);
            EXPECT_EQ(standin::open_count(kUsbToolPath), 0u);
            char text[64] = {};
            int32_t length = sizeof(text);
            EXPECT_EQ(ZEVORCommInfo(text, &length), 0);
            EXPECT_STREQ(text, ZEVR_IDENTIFICATION);

            kill(first.pid, SIGCONT);
            EXPECT_EQ(read_line(first, kEventWaitMs), "0 0");
            EXPECT_EQ(read_line(first, kEventWaitMs), "ready");
            const uint32_t firstTag = zevr_test::process_start_tag(first.pid);
            EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), ZEVR_ERR_BUSY);
            EXPECT_EQ(error, 0u);
            EXPECT_EQ(open_here("serial-0"), 1);
            EXPECT_EQ(load_init_claim(shared()), make_claim(kRegionReady, static_cast<uint32_t>(first.pid), firstTag));
            EXPECT_EQ(shared().attachCount, 2) << "initialised more than once";
            EXPECT_EQ(claim_of(0), make_claim(kUsbPipe, static_cast<uint32_t>(first.pid), firstTag));
            EXPECT_EQ(claim_of(1), own_claim(kSerial));

            WorkerProcess third = start_worker(region, {"run", "tovusb-0", "serial-0", "wexusb-0"}, true);
            EXPECT_EQ(all_lines(third), (std::vector<std::string>{"-13 0", "-13 0", "2 0", "ready"}));
            EXPECT_EQ(wait_worker(third), 0);
            EXPECT_EQ(claim_of(0), make_claim(kUsbPipe, static_cast<uint32_t>(first.pid), firstTag));
            EXPECT_EQ(claim_of(1), own_claim(kSerial));
            close_all_channels();
            kill(first.pid, SIGKILL);
            EXPECT_EQ(wait_worker(first), kKilled);
            second.detach();
            zevr::platform::unmap_shared_region(view, sizeof(SharedState));
        }
    }
}

// The initialiser killed at each step, the region kept by another process's
// view: the next process to load the library takes the initialisation over
// at once (not after the wait) and initialises it; later ones join.
TEST(CrashPoint, InitialiserKilledAtEachStepIsTakenOver) {
    for (const char* step : kInitialisationSteps) {
        SCOPED_TRACE(step);
        const std::string region = unique_region_name("killed-initialiser");
        zevr_test::TestRegion keeper(region);
        const SharedState* view =
            static_cast<const SharedState*>(zevr::platform::map_shared_region(kRegionPlainName, sizeof(SharedState)));
        ASSERT_NE(view, nullptr);
        Dead dead;
        EXPECT_EQ(run_to_crash(region, step, 0, {"tovusb-0"}, &dead), std::vector<std::string>{});
        EXPECT_EQ(load_init_claim(*view), dead.claim(kRegionInitialising));

        WorkerProcess next = start_worker(region, {"hold", "tovusb-0"}, true);
        EXPECT_EQ(read_line(next, kEventWaitMs), "0 0");
        EXPECT_EQ(read_line(next, kEventWaitMs), "ready");
        const uint32_t nextTag = zevr_test::process_start_tag(next.pid);
        EXPECT_EQ(load_init_claim(*view), make_claim(kRegionReady, static_cast<uint32_t>(next.pid), nextTag));
        EXPECT_EQ(view->attachCount, 1);
        EXPECT_EQ(view->usbTimeoutMs, 5000u);
        keeper.attach();
        EXPECT_EQ(shared().attachCount, 2);
        uint32_t error = 0;
        EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), ZEVR_ERR_BUSY);
        kill(next.pid, SIGKILL);
        EXPECT_EQ(wait_worker(next), kKilled);
        keeper.detach();
        zevr::platform::unmap_shared_region(const_cast<SharedState*>(view), sizeof(SharedState));
    }
}

// The last process dies while it removes the region: the next process to
// load the library starts from a fresh region, not from the dead one's table.
TEST(CrashPoint, LastProcessKilledWhileRemovingTheRegion) {
    const std::string region = unique_region_name("removing");
    std::vector<std::string> args = {"crash-at", "region-removing", "0", "run", "tovusb-0", "serial-0"};
    WorkerProcess worker = start_worker(region, args, true);
    EXPECT_EQ(all_lines(worker), (std::vector<std::string>{"0 0", "1 0", "ready"}));
    EXPECT_EQ(wait_worker(worker), kKilled);
    // What it left (unless another process starting a region of its own has
    // cleared it already) is nobody's: the next load starts afresh.

    zevr_test::TestRegion next(region);
    next.attach();
    EXPECT_NE(&shared(), private_region());
    EXPECT_EQ(shared().attachCount, 1);
    EXPECT_EQ(shared().usbTimeoutMs, 5000u);
    EXPECT_EQ(taken_slots(), 0);
    add_standard_devices(Route::Driver);
    EXPECT_EQ(open_here("serial-0"), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    next.detach();
    // The last one out this time leaves nothing behind.
    struct stat left;
    EXPECT_NE(stat(("/dev/shm" + region).c_str(), &left), 0);
    EXPECT_NE(stat(("/dev/shm" + region + ".lock").c_str(), &left), 0);
}

}  // namespace
}  // namespace zevr_rel
