// A process that loads the library finds the shared region in one of the
// states of its initialisation (initClaim): fresh, it initialises it; ready,
// it joins and counts itself; being initialised by a process that has ended
// (a dead id, or the id now of another process), it takes the work over; by
// one that runs, it waits, and after 5 s it does not join, never writing the
// region: its opens answer -17 until one finds the region ready.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/shared_state_init.h"
#include "library_fixture.h"
#include "process_start.h"

namespace zevr_test {
namespace {

using namespace zevr::core;
using zevr::platform::start_tag;

// What a later attach found and left, as its process reports it.
struct AttachReport {
    int32_t attachCount;
    int32_t platformKind;
    uint64_t initClaim;
    uint32_t usbTimeoutMs;
    uint32_t sequence;
    int32_t freeSlots;
    bool identified;
    int32_t openResult;  // of an open with no name: -3 when joined, -17 when not
    uint32_t openError;
};

// Attaches in a new process, which sends what it sees of the region back
// through fd, then opens once more when a byte arrives on go (if go >= 0)
// and sends that open's report.
pid_t attach_elsewhere(int fd, int go = -1) {
    const pid_t child = fork();
    if (child != 0) return child;
    process_attach(kTestModule);
    // The region itself, whether or not the attach joined it.
    void* view = zevr::platform::map_shared_region(kRegionPlainName, sizeof(SharedState));
    if (!view) _exit(1);
    const SharedState& region = *static_cast<const SharedState*>(view);
    for (int round = 0; round < (go >= 0 ? 2 : 1); ++round) {
        char byte = 0;
        if (round == 1 && read(go, &byte, 1) != 1) _exit(1);
        AttachReport report = {};
        report.openResult = ZEVORCommOpen(nullptr, nullptr, &report.openError);
        report.attachCount = region.attachCount;
        report.platformKind = region.platformKind;
        report.initClaim = load_init_claim(region);
        report.usbTimeoutMs = region.usbTimeoutMs;
        report.sequence = region.sequence;
        report.identified = strcmp(region.identification, ZEVR_IDENTIFICATION) == 0;
        for (const SharedSlot& slot : region.channels)
            if (load_claim(slot) == kFreeClaim && slot.shareCount == 0) ++report.freeSlots;
        if (write(fd, &report, sizeof(report)) != sizeof(report)) _exit(1);
    }
    _exit(0);
}

bool report_arrives(int fd, int milliseconds, AttachReport* report) {
    pollfd waiting = {fd, POLLIN, 0};
    if (poll(&waiting, 1, milliseconds) != 1) return false;
    return read(fd, report, sizeof(*report)) == sizeof(*report);
}

TEST_F(LibraryTest, AttachInitialisesJoinsOrTakesOverByTheInitialClaim) {
    const uint32_t dead = 0x7FFF0042u;
    standin::mark_process_alive(dead, 9, false);
    const uint32_t parent = static_cast<uint32_t>(getpid());
    const uint32_t parentTag = process_start_tag(getpid());
    const struct {
        const char* label;
        uint64_t initClaim;
        bool initialisedThere;  // else joined only: the count goes up by one, nothing else changes
    } cases[] = {
        {"fresh", 0, true},
        {"initialiser died", make_claim(kRegionInitialising, dead, start_tag(9)), true},
        {"initialiser's id now another process's", make_claim(kRegionInitialising, parent, parentTag ^ 1), true},
        {"ready", make_claim(kRegionReady, dead, start_tag(9)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SharedState& region = state();
        memset(static_cast<void*>(&region), 0, sizeof(region));
        if (!c.initialisedThere) {
            for (SharedSlot& slot : region.channels) slot = free_slot();
        }
        region.attachCount = 4;
        region.usbTimeoutMs = 250;
        __atomic_store_n(&region.initClaim, c.initClaim, __ATOMIC_SEQ_CST);
        standin::set_version(1, 4, 0);  // the initialiser's own class: 9x 4.0

        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = attach_elsewhere(pipeEnds[1]);
        ASSERT_GE(child, 0);
        close(pipeEnds[1]);
        AttachReport report = {};
        ASSERT_TRUE(report_arrives(pipeEnds[0], 15000, &report)) << "attach never returned";
        EXPECT_EQ(report.openResult, ZEVR_ERR_NAME_OR_KIND) << "not joined";
        if (c.initialisedThere) {
            const uint32_t tag = process_start_tag(child);  // not reaped yet
            EXPECT_EQ(report.initClaim, make_claim(kRegionReady, static_cast<uint32_t>(child), tag));
            EXPECT_EQ(report.attachCount, 1);
            EXPECT_EQ(report.platformKind, kPlatform9x40);
            EXPECT_EQ(report.usbTimeoutMs, 5000u);
            EXPECT_TRUE(report.identified);
        } else {
            EXPECT_EQ(report.initClaim, c.initClaim);
            EXPECT_EQ(report.attachCount, 5);
            EXPECT_EQ(report.usbTimeoutMs, 250u);
        }
        EXPECT_EQ(report.freeSlots, kChannelCount);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(pipeEnds[0]);
        standin::set_version(2, 6, 1);
    }
}

// An initialiser that runs (this process, as if held by a debugger inside
// the initialisation) is given 5 s and is never taken over: the attach ends
// without joining and writes nothing, its opens answer -17 with 1460, and
// the first open after the region is ready joins.
TEST_F(LibraryTest, AttachNeverTakesOverFromAnInitialiserThatRuns) {
    SharedState& region = state();
    const uint64_t running = make_claim(kRegionInitialising, self().id, self_tag());
    __atomic_store_n(&region.initClaim, running, __ATOMIC_SEQ_CST);
    __atomic_store_n(&region.usbTimeoutMs, 250u, __ATOMIC_SEQ_CST);

    int report[2], go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = attach_elsewhere(report[1], go[0]);
    ASSERT_GE(child, 0);
    close(report[1]);
    close(go[0]);
    AttachReport seen = {};
    EXPECT_FALSE(report_arrives(report[0], 300, &seen)) << "attach returned before the wait was over";
    ASSERT_TRUE(report_arrives(report[0], 15000, &seen)) << "attach never returned";
    EXPECT_EQ(seen.openResult, ZEVR_ERR_NO_SHARED_TABLE);
    EXPECT_EQ(seen.openError, 1460u);
    EXPECT_EQ(seen.initClaim, running);
    EXPECT_EQ(seen.attachCount, 1);
    EXPECT_EQ(seen.usbTimeoutMs, 250u);

    __atomic_store_n(&region.initClaim, make_claim(kRegionReady, self().id, self_tag()), __ATOMIC_SEQ_CST);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_TRUE(report_arrives(report[0], 10000, &seen));
    EXPECT_EQ(seen.openResult, ZEVR_ERR_NAME_OR_KIND);
    EXPECT_EQ(seen.openError, 0u);
    EXPECT_EQ(seen.attachCount, 2);
    EXPECT_EQ(seen.usbTimeoutMs, 250u);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(report[0]);
    close(go[1]);
}

// The object the stand-in maps by default is the one zevrlink status and
// trace open from outside (kHostRegionNameFormat).
TEST(RegionName, TheStandInsDefaultIsWhatToolsOpen) {
    const char* set = getenv("ZEVR_SHARED_NAME");
    const std::string saved = set ? set : "";
    unsetenv("ZEVR_SHARED_NAME");
    char expected[256];
    snprintf(expected, sizeof expected, kHostRegionNameFormat, static_cast<unsigned>(getuid()));
    EXPECT_EQ(standin::shared_name(kRegionPlainName), expected);
    if (set) setenv("ZEVR_SHARED_NAME", saved.c_str(), 1);
}

}  // namespace
}  // namespace zevr_test
