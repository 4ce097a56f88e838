// A process that maps the shared region while another is still writing its
// initial contents waits until they are there, and only counts itself then;
// when that other process has died, or does not finish, it writes them itself.
#include <gtest/gtest.h>
#include <string.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "library_fixture.h"

namespace zevr_test {
namespace {

using namespace zevr::core;

// True when a byte arrives on fd within milliseconds.
bool byte_arrives(int fd, int milliseconds, char* byte) {
    pollfd waiting = {fd, POLLIN, 0};
    if (poll(&waiting, 1, milliseconds) != 1) return false;
    return read(fd, byte, 1) == 1;
}

TEST_F(LibraryTest, AttachWaitsForTheInitialiserToFinish) {
    SharedState& region = state();
    // As if another process had won the initialisation and not finished it.
    __atomic_store_n(&region.initState, kRegionInitialising, __ATOMIC_SEQ_CST);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        process_attach(kTestModule);
        // The count this attach left, as one byte.
        const char count = static_cast<char>(__atomic_load_n(&shared().attachCount, __ATOMIC_SEQ_CST));
        _exit(write(report[1], &count, 1) == 1 ? 0 : 1);
    }
    close(report[1]);

    char count = 0;
    EXPECT_FALSE(byte_arrives(report[0], 300, &count)) << "attach returned before the region was ready";
    EXPECT_EQ(__atomic_load_n(&region.attachCount, __ATOMIC_SEQ_CST), 1);

    __atomic_store_n(&region.initState, kRegionReady, __ATOMIC_SEQ_CST);
    ASSERT_TRUE(byte_arrives(report[0], 10000, &count)) << "attach never returned";
    EXPECT_EQ(count, 2);
    // The waiting attach changed nothing but the count.
    EXPECT_EQ(region.usbTimeoutMs, 5000u);
    EXPECT_EQ(slot_kind(0), kFree);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(report[0]);
}

// What a later attach found and left, as its process reports it.
struct AttachReport {
    int32_t attachCount;
    int32_t platformKind;
    uint32_t initState;
    uint32_t usbTimeoutMs;
    uint32_t sequence;
    int32_t freeSlots;
    bool identified;
};

// Attaches in a new process and sends what it sees back through fd.
pid_t attach_elsewhere(int fd) {
    const pid_t child = fork();
    if (child != 0) return child;
    process_attach(kTestModule);
    const SharedState& region = shared();
    AttachReport report = {region.attachCount, region.platformKind, region.initState, region.usbTimeoutMs,
                           region.sequence, 0, strcmp(region.identification, ZEVR_IDENTIFICATION) == 0};
    for (const SharedSlot& slot : region.channels)
        if (load_claim(slot) == kFreeClaim && slot.shareCount == 0) ++report.freeSlots;
    _exit(write(fd, &report, sizeof(report)) == sizeof(report) ? 0 : 1);
}

bool report_arrives(int fd, int milliseconds, AttachReport* report) {
    pollfd waiting = {fd, POLLIN, 0};
    if (poll(&waiting, 1, milliseconds) != 1) return false;
    return read(fd, report, sizeof(*report)) == sizeof(*report);
}

// The initialiser died, or stalls, having marked the region and written
// nothing else: the next attach writes the initial contents as a first attach
// would, with its own platform class, and later attaches only count.
TEST_F(LibraryTest, AttachTakesOverFromAnInitialiserThatDiedOrStalls) {
    const uint32_t dead = 0x7FFF0042u;
    standin::mark_process_alive(dead, 0, false);
    const struct {
        const char* label;
        uint32_t initialiser;
        bool waitsFirst;  // a live initialiser is given its time
    } cases[] = {
        {"died", dead, false},
        {"stalls", static_cast<uint32_t>(getpid()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SharedState& region = state();
        memset(static_cast<void*>(&region), 0, sizeof(region));
        region.initialiser = c.initialiser;
        __atomic_store_n(&region.initState, kRegionInitialising, __ATOMIC_SEQ_CST);
        standin::set_version(1, 4, 0);  // the taker's own class: 9x 4.0

        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = attach_elsewhere(pipeEnds[1]);
        ASSERT_GE(child, 0);
        close(pipeEnds[1]);
        AttachReport report = {};
        if (c.waitsFirst) {
            EXPECT_FALSE(report_arrives(pipeEnds[0], 300, &report)) << "did not wait";
        }
        ASSERT_TRUE(report_arrives(pipeEnds[0], c.waitsFirst ? 15000 : 3000, &report)) << "attach never returned";
        EXPECT_EQ(report.attachCount, 1);
        EXPECT_EQ(report.platformKind, kPlatform9x40);
        EXPECT_EQ(report.initState, kRegionReady);
        EXPECT_EQ(report.usbTimeoutMs, 5000u);
        EXPECT_EQ(report.sequence, 0u);
        EXPECT_EQ(report.freeSlots, kChannelCount);
        EXPECT_TRUE(report.identified);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(pipeEnds[0]);

        // The next attach finds it ready: it counts itself and changes nothing.
        region.usbTimeoutMs = 250;
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t next = attach_elsewhere(pipeEnds[1]);
        close(pipeEnds[1]);
        ASSERT_TRUE(report_arrives(pipeEnds[0], 3000, &report));
        EXPECT_EQ(report.attachCount, 2);
        EXPECT_EQ(report.usbTimeoutMs, 250u);
        ASSERT_EQ(waitpid(next, &status, 0), next);
        close(pipeEnds[0]);
        standin::set_version(2, 6, 1);
    }
}

}  // namespace
}  // namespace zevr_test
