// The objects behind the stand-in's shared region: a lock taken on a lock
// object that was removed meanwhile is not kept, and processes mapping and
// unmapping one region as fast as they can (so that the last one out keeps
// removing the pair while others come in) always share one object and leave
// nothing behind.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "standin/shared_objects.h"
#include "standin/stand_in.h"

namespace zevr {
namespace {

constexpr int kProcesses = 4;
constexpr int kRounds = 3000;
constexpr size_t kRegionSize = 4096;
constexpr const char kRegion[] = "SharedObjectsTest";  // what the test's own name overrides

// The object each process has mapped now, by the token its first mapper
// wrote into it; 0 when none.
struct Witness {
    std::atomic<uint64_t> token[kProcesses];
    std::atomic<int> splits;
};

// The object's token: set by whoever finds it fresh (zero-filled).
uint64_t token_of(void* region, uint64_t mine) {
    std::atomic<uint64_t>* token = static_cast<std::atomic<uint64_t>*>(region);
    uint64_t expected = 0;
    return token->compare_exchange_strong(expected, mine) ? mine : expected;
}

void churn(Witness* witness, int me) {
    for (int round = 1; round <= kRounds; ++round) {
        void* region = platform::map_shared_region(kRegion, kRegionSize);
        if (!region) _exit(2);
        const uint64_t token = token_of(region, (static_cast<uint64_t>(me + 1) << 32) | round);
        witness->token[me].store(token);
        // Whoever is recorded now is mapped now, as this process is.
        for (int other = 0; other < kProcesses; ++other) {
            const uint64_t theirs = witness->token[other].load();
            if (theirs != 0 && theirs != token) ++witness->splits;
        }
        witness->token[me].store(0);
        platform::unmap_shared_region(region, kRegionSize);
    }
    _exit(0);
}

// True once some process waits for a flock on the object with this inode.
bool flock_waiter_on(uint64_t inode) {
    const std::string field = ":" + std::to_string(inode) + " ";
    for (int tries = 0; tries < 5000; ++tries) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
                line.find(field) != std::string::npos)
                return true;
        }
        usleep(1000);
    }
    return false;
}

TEST(SharedObjects, ALockWhoseObjectWasRemovedMeanwhileIsTakenAgainOnTheNewOne) {
    const std::string name = "/zevr-lock-test-" + std::to_string(getpid());
    const std::string lockPath = "/dev/shm" + name + ".lock";
    const int remover = standin::take_pair_lock(name.c_str());
    ASSERT_GE(remover, 0);
    struct stat old;
    ASSERT_EQ(fstat(remover, &old), 0);

    int taken = -1;
    std::thread newcomer([&] { taken = standin::take_pair_lock(name.c_str()); });
    ASSERT_TRUE(flock_waiter_on(old.st_ino));  // it waits on the object about to go
    standin::remove_shared_objects(name.c_str());
    close(remover);
    newcomer.join();

    ASSERT_GE(taken, 0);
    struct stat held, named;
    ASSERT_EQ(fstat(taken, &held), 0);
    ASSERT_EQ(stat(lockPath.c_str(), &named), 0);
    EXPECT_GT(held.st_nlink, 0u);
    EXPECT_EQ(held.st_ino, named.st_ino);
    close(taken);
    standin::remove_shared_objects(name.c_str());
}

TEST(RegionChurn, ProcessesMappedAtOnceShareOneObjectAndTheLastLeavesNothing) {
    const std::string name = "/zevr-churn-test-" + std::to_string(getpid());
    standin::use_shared_name(name.c_str());
    void* shared = mmap(nullptr, sizeof(Witness), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Witness* witness = new (shared) Witness();

    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        children[p] = fork();
        if (children[p] == 0) churn(witness, p);
        ASSERT_GT(children[p], 0);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(witness->splits.load(), 0);
    struct stat st;
    EXPECT_NE(stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_NE(stat(("/dev/shm" + name + ".lock").c_str(), &st), 0);

    standin::remove_shared_objects(name.c_str());
    standin::use_shared_name(nullptr);
    munmap(shared, sizeof(Witness));
}

}  // namespace
}  // namespace zevr
