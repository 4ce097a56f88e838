// open_close_fixture.h - the library over a fresh stand-in, with the opens,
// closes and checks of a slot that the tests of opening and closing
// (open_close_test.cpp) and of reclaiming other processes' slots
// (slot_reclaim_test.cpp) share.
#ifndef ZEVR_TESTS_OPEN_CLOSE_FIXTURE_H
#define ZEVR_TESTS_OPEN_CLOSE_FIXTURE_H

#include <stdint.h>

#include "channel_checks.h"
#include "library_fixture.h"

namespace zevr_test {

class OpenCloseFixture : public LibraryTest {
protected:
    // A new system on NT 6.1, or on the given version.
    void fresh_world(uint32_t platformId = 2, uint32_t major = 6, uint32_t minor = 1) {
        restart_on_version(platformId, major, minor);
    }
    void fresh_library_world() { fresh_world(1, 4, 0); }

    int32_t open(const char* name, const uint8_t* options, uint32_t* error) {
        *error = 0xDEAD;
        return ZEVORCommOpen(name, options, error);
    }
    int32_t close(int32_t channel, uint32_t* error = nullptr) { return ZEVORCommClose(channel, nullptr, error); }
    void close_all() {
        for (int32_t channel = 0; channel < zevr::core::kChannelCount; ++channel)
            while (close(channel) >= 0) {
            }
    }
    void expect_free(int32_t channel) {
        EXPECT_EQ(slot_kind(channel), zevr::core::kFree) << channel;
        EXPECT_EQ(state().channels[channel].shareCount, 0u) << channel;
        EXPECT_EQ(zevr::core::local_kind(zevr::core::local_channel(channel)), zevr::core::kFree) << channel;
    }
};

}  // namespace zevr_test

#endif
