// The stand-in's shared region (shared_region.cpp): zero-filled, shared
// with other processes, and alive while any process maps it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "standin_fixture.h"

namespace zevr {
namespace standin_test {
namespace {

class StandInSharedRegion : public StandIn {
protected:
    void SetUp() override {
        StandIn::SetUp();
        static int n = 0;
        name = "/zevr-standin-test-" + std::to_string(getpid()) + "-" + std::to_string(++n);
        si::use_shared_name(name.c_str());
    }
    void TearDown() override {
        si::use_shared_name(nullptr);
        si::remove_shared_objects(name.c_str());
        StandIn::TearDown();
    }
    static constexpr size_t kSize = 4096;
    std::string name;
};

// A child that maps the region, checks and writes it, and reports by exit code.
// It waits for a byte on `go` before unmapping when go >= 0.
pid_t child_mapping(size_t size, uint8_t expectAt0, uint8_t writeAt1, int ready, int go) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    uint8_t* region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, size));
    int code = 0;
    if (!region)
        code = 2;
    else if (region[0] != expectAt0)
        code = 3;
    else
        region[1] = writeAt1;
    char c = 1;
    if (ready >= 0 && write(ready, &c, 1) != 1) code = 4;
    if (go >= 0 && read(go, &c, 1) != 1) code = 5;
    if (region) pf::unmap_shared_region(region, size);
    _exit(code);
}

TEST_F(StandInSharedRegion, IsZeroFilledAndSharedWithOtherProcesses) {
    EXPECT_EQ(si::shared_name(kRegion), name);
    uint8_t* region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    for (size_t i = 0; i < kSize; ++i) ASSERT_EQ(region[i], 0) << i;
    region[0] = 0xAB;
    pid_t child = child_mapping(kSize, 0xAB, 0xCD, -1, -1);
    ASSERT_EQ(exit_code(child), 0);
    EXPECT_EQ(region[1], 0xCD);
    pf::unmap_shared_region(region, kSize);

    // Nobody holds it now: the next mapping starts from zero.
    region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[1], 0);
    pf::unmap_shared_region(region, kSize);
}

TEST_F(StandInSharedRegion, LivesWhileAnyProcessMapsIt) {
    uint8_t* region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    region[0] = 0x11;
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = child_mapping(kSize, 0x11, 0x22, ready[1], go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    pf::unmap_shared_region(region, kSize);

    // The child still maps it: the contents survive this process letting go.
    region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[0], 0x11);
    EXPECT_EQ(region[1], 0x22);
    pf::unmap_shared_region(region, kSize);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    EXPECT_EQ(exit_code(child), 0);

    // A child that dies holding it releases it too.
    pid_t holder = fork();
    if (holder == 0) {
        uint8_t* mine = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
        if (mine) mine[2] = 0x33;
        _exit(mine ? 0 : 2);
    }
    ASSERT_EQ(exit_code(holder), 0);
    region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[2], 0);
    pf::unmap_shared_region(region, kSize);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
}  // namespace standin_test
}  // namespace zevr
