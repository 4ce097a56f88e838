// Process identity on the stand-in (process_identity.cpp): the start tag,
// and real ids and start times unless a test overrides them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "platform/start_tag.h"
#include "standin_fixture.h"

namespace zevr {
namespace standin_test {
namespace {

// The tag claims carry: 0 only for an unknown start time, and start times
// close together (processes started one after another) apart.
TEST(StartTag, ZeroOnlyForAnUnknownStartAndNeighboursDiffer) {
    EXPECT_EQ(pf::start_tag(0), 0u);
    std::set<uint32_t> tags;
    for (uint64_t start = 1; start <= 4096; ++start) {
        const uint32_t tag = pf::start_tag(start);
        EXPECT_NE(tag, 0u);
        EXPECT_EQ(tag & ~pf::kStartTagMask, 0u);
        tags.insert(tag);
    }
    EXPECT_EQ(tags.size(), 4096u);
    EXPECT_NE(pf::start_tag(~uint64_t{0}), 0u);
    static_assert(pf::start_tag(7) == pf::start_tag(7), "usable where a constant is");
}

TEST_F(StandIn, ProcessIdentityIsRealUnlessOverridden) {
    pf::ProcessIdentity self = pf::current_process();
    EXPECT_EQ(self.id, static_cast<uint32_t>(getpid()));
    EXPECT_NE(self.startTime, 0u);
    const uint32_t selfTag = pf::start_tag(self.startTime);
    EXPECT_TRUE(pf::process_alive(self.id, selfTag));
    EXPECT_TRUE(pf::process_alive(self.id, 0));
    EXPECT_FALSE(pf::process_alive(self.id, pf::start_tag(self.startTime + 1)));  // an id used again
    EXPECT_FALSE(pf::process_alive(0, 0));
    EXPECT_FALSE(pf::process_alive(0xFFFFFFFFu, 0));

    // A child that has ended is dead, reaped or not.
    pid_t child = fork();
    if (child == 0) _exit(0);
    const uint32_t dead = static_cast<uint32_t>(child);
    for (int i = 0; i < 500 && pf::process_alive(dead, 0); ++i) usleep(10000);
    EXPECT_FALSE(pf::process_alive(dead, 0));  // a zombie, not reaped yet
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_FALSE(pf::process_alive(dead, 0));

    si::set_process_identity(4242, 77);
    EXPECT_EQ(pf::current_process().id, 4242u);
    EXPECT_EQ(pf::current_process().startTime, 77u);
    EXPECT_TRUE(pf::process_alive(4242, pf::start_tag(77)));
    EXPECT_FALSE(pf::process_alive(4242, pf::start_tag(78)));
    si::mark_process_alive(4242, 77, false);
    EXPECT_FALSE(pf::process_alive(4242, 0));
    si::mark_process_alive(self.id, self.startTime, false);
    EXPECT_FALSE(pf::process_alive(self.id, selfTag));
    si::clear_process_identity();

    // The dead child's id given to a live process of another start time: it
    // runs, but not as the process asked about by its tag.
    si::mark_process_alive(dead, 5, true);
    EXPECT_TRUE(pf::process_alive(dead, 0));
    EXPECT_TRUE(pf::process_alive(dead, pf::start_tag(5)));
    EXPECT_FALSE(pf::process_alive(dead, pf::start_tag(6)));
    si::clear_process_identity();
    EXPECT_EQ(pf::current_process().id, self.id);
}

}  // namespace
}  // namespace standin_test
}  // namespace zevr
