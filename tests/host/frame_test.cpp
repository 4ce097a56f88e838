// The library frame: the region as the first attach leaves it, the platform
// class it decides, the identification text and the channel-number check.
#include <string.h>

#include <string>

#include "channel_checks.h"
#include "core/shared_state_init.h"
#include "library_fixture.h"

namespace zevr_test {
namespace {

using namespace zevr::core;

using Frame = LibraryTest;

TEST_F(Frame, FirstAttachInitialisesTheRegion) {
    const SharedState& s = state();
    EXPECT_EQ(s.attachCount, 1);
    EXPECT_EQ(s.ownerModule, kTestModule);
    EXPECT_EQ(s.sequence, 0u);
    EXPECT_EQ(s.usbTimeoutMs, 5000u);
    EXPECT_EQ(s.platformKind, kPlatformNt);  // the stand-in reports NT 6.1
    char expected[kIdentificationSize] = {};
    memcpy(expected, ZEVR_IDENTIFICATION, 35);
    EXPECT_EQ(0, memcmp(s.identification, expected, sizeof(expected)));
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        EXPECT_EQ(load_claim(s.channels[channel]), make_claim(kFree, 0)) << channel;
        EXPECT_EQ(s.channels[channel].shareCount, 0u) << channel;
    }
    // The region really is shared: it is the mapping, not this process's copy.
    EXPECT_NE(&shared(), private_region());
}

TEST_F(Frame, PlatformClassFromTheVersion) {
    struct VersionCase {
        uint32_t platformId, major, minor;
        int32_t kind;
    } cases[] = {
        {1, 4, 0, kPlatform9x40},   {1, 4, 10, kPlatform9xOther}, {1, 4, 90, kPlatform9xOther},
        {1, 5, 0, kPlatform9xOther}, {2, 4, 0, kPlatformNt4},      {2, 3, 51, kPlatformNt},
        {2, 5, 0, kPlatformNt},      {2, 6, 1, kPlatformNt},       {0, 4, 0, kPlatform9xOther},
    };
    for (const VersionCase& c : cases) {
        detach();
        standin::set_version(c.platformId, c.major, c.minor);
        standin::record_clear();
        attach();
        EXPECT_EQ(state().platformKind, c.kind) << c.platformId << " " << c.major << "." << c.minor;
        EXPECT_EQ(standin::record_count(standin::Call::GetVersion), 1u);
    }
    detach();
    standin::fail_version();
    attach();
    EXPECT_EQ(state().platformKind, kPlatform9xOther);
}

TEST_F(Frame, PlatformClassDecidesTheParallelRoute) {
    // A fresh region on 9x 4.0 takes the library route; the same name on NT
    // goes to the driver.
    detach();
    standin::set_version(1, 4, 0);
    attach();
    standin::add_port_library();
    standin::add_port_driver();
    const int32_t channel = open_ok("tovparallel");
    EXPECT_EQ(standin::open_count(standin::kPortLibraryFile), 1u);
    EXPECT_EQ(standin::open_count(standin::kPortDriverPath), 0u);
    EXPECT_EQ(ZEVORCommClose(channel, nullptr, nullptr), 0);
}

struct InfoCase {
    int32_t count;
    int32_t copied;     // bytes written into the buffer
    int32_t countAfter;
};

TEST_F(Frame, InfoCopiesAsMuchAsTheCountAllows) {
    const InfoCase cases[] = {{100, 36, 36}, {36, 36, 36}, {35, 35, 35}, {1, 1, 1}, {0, 0, 0}, {-5, 0, -5}};
    const std::string text(ZEVR_IDENTIFICATION, 36);  // with its terminator
    for (const InfoCase& c : cases) {
        char buffer[64];
        memset(buffer, 0x5A, sizeof(buffer));
        int32_t count = c.count;
        EXPECT_EQ(ZEVORCommInfo(buffer, &count), 0) << c.count;
        EXPECT_EQ(count, c.countAfter) << c.count;
        EXPECT_EQ(std::string(buffer, c.copied), text.substr(0, c.copied)) << c.count;
        for (size_t i = c.copied; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], 0x5A) << c.count << " at " << i;
    }
}

TEST_F(Frame, InfoWithoutBufferOrCountWritesNothing) {
    char buffer[64];
    memset(buffer, 0x5A, sizeof(buffer));
    int32_t count = 100;
    EXPECT_EQ(ZEVORCommInfo(nullptr, &count), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(ZEVORCommInfo(buffer, nullptr), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(ZEVORCommInfo(nullptr, nullptr), ZEVR_ERR_NULL_POINTER);
    for (char byte : buffer) ASSERT_EQ(byte, 0x5A);
}

TEST_F(Frame, ChannelNumbersOutOfRange) {
    // An open channel 0 must not be reached through a wrapped or clamped number.
    standin::add_usb_tool("\\\\.\\usbqa-0", 64);
    ASSERT_EQ(open_ok("tovusb-0"), 0);
    standin::record_clear();
    for (const ChannelCall& call : channel_calls()) {
        for (int32_t channel : {-1, 50, INT32_MIN, INT32_MAX}) {
            uint32_t error = 0xDEAD;
            EXPECT_EQ(call.call(channel, &error), ZEVR_ERR_CHANNEL) << call.name << " " << channel;
            EXPECT_EQ(error, 0u) << call.name << " " << channel;
        }
    }
    EXPECT_EQ(standin::record_count(), 0u);
    EXPECT_EQ(standin::open_count("\\\\.\\usbqa-0"), 1u);
}

}  // namespace
}  // namespace zevr_test
