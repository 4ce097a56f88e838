// A process that maps the shared region while another is still writing its
// initial contents waits until they are there, and only counts itself then.
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace zevr_test
