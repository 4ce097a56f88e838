// The library frame: the region as the first attach leaves it, the platform
// class it decides, the identification text and the channel-number check.
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "channel_checks.h"
#include "core/shared_state_init.h"
#include "library_fixture.h"

namespace zevr_test {
namespace {

using namespace zevr::core;

using LibraryLoad = LibraryTest;
using Identification = LibraryTest;
using ChannelNumber = LibraryTest;

TEST_F(LibraryLoad, FirstAttachInitialisesTheRegion) {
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
        EXPECT_EQ(load_claim(s.channels[channel]), kFreeClaim) << channel;
        EXPECT_EQ(s.channels[channel].shareCount, 0u) << channel;
    }
    // The region really is shared: it is the mapping, not this process's copy.
    EXPECT_NE(&shared(), private_region());
}

TEST_F(LibraryLoad, PlatformClassFromTheVersion) {
    struct VersionCase {
        uint32_t platformId, major, minor;
        int32_t kind;
    } cases[] = {
        {1, 4, 0, kPlatform9x40},    {1, 4, 10, kPlatform9xOther}, {1, 4, 90, kPlatform9xOther},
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

// Which way this process's port channel goes, as the stand-in saw it.
struct RouteSeen {
    int32_t channel;
    int32_t written;  // a one-byte port write's result
    uint32_t libraryLoads;
    uint32_t driverOpens;
    uint32_t entryCalls;
    uint32_t driverRequests;
    int32_t regionKind;
};

RouteSeen open_port_channel() {
    standin::record_clear();
    RouteSeen seen = {};
    seen.channel = ZEVORCommOpen("tovparallel", nullptr, nullptr);
    const uint16_t port = 0x378;
    seen.written = ZEVORCommWriteData(seen.channel, &port, "A", 1, nullptr);
    seen.libraryLoads = static_cast<uint32_t>(standin::record_count(standin::Call::LoadLibrary));
    seen.driverOpens = static_cast<uint32_t>(standin::record_count(standin::Call::CreateFile));
    seen.entryCalls = static_cast<uint32_t>(standin::record_count(standin::Call::PortEntry));
    seen.driverRequests = static_cast<uint32_t>(standin::record_count(standin::Call::DeviceIoControl));
    seen.regionKind = shared().platformKind;
    ZEVORCommClose(seen.channel, nullptr, nullptr);
    return seen;
}

void expect_route(const RouteSeen& seen, bool library) {
    EXPECT_GE(seen.channel, 0);
    EXPECT_EQ(seen.written, 1);
    EXPECT_EQ(seen.libraryLoads, library ? 1u : 0u);
    EXPECT_EQ(seen.entryCalls, library ? 1u : 0u);
    EXPECT_EQ(seen.driverOpens, library ? 0u : 1u);
    EXPECT_EQ(seen.driverRequests, library ? 0u : 2u);  // the claim and the byte
}

// Each process routes its port channel by its own version, whatever the
// region says: the region's class is the first attach's, and anyone's to write.
TEST_F(LibraryLoad, EachProcessRoutesThePortChannelByItsOwnVersion) {
    const struct {
        const char* label;
        bool library;     // this process runs on 9x 4.0
        int32_t written;  // the region's class as a writer leaves it
    } cases[] = {
        {"NT, region says 9x 4.0", false, kPlatform9x40},
        {"9x 4.0, region says NT", true, kPlatformNt},
        {"9x 4.0, region says 9x 4.0", true, kPlatform9x40},
        {"NT, region says NT", false, kPlatformNt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        restart_on_version(c.library ? 1 : 2, 4, c.library ? 0 : 10);
        standin::add_port_library();
        standin::add_port_driver();
        state().platformKind = c.written;
        expect_route(open_port_channel(), c.library);
    }
}

// Two processes on different versions, in either order of loading: each gets
// its own route, and the region keeps the first one's class.
TEST_F(LibraryLoad, TwoProcessesOnDifferentVersionsEachGetTheirRoute) {
    for (const bool firstOnLibrary : {false, true}) {
        SCOPED_TRACE(firstOnLibrary ? "9x 4.0 first" : "NT first");
        restart_on_version(firstOnLibrary ? 1 : 2, 4, firstOnLibrary ? 0 : 10);
        standin::add_port_library();
        standin::add_port_driver();
        const int32_t firstKind = state().platformKind;

        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            standin::set_version(firstOnLibrary ? 2 : 1, 4, firstOnLibrary ? 10 : 0);
            zevr::core::process_attach(kTestModule);
            const RouteSeen seen = open_port_channel();
            _exit(write(ends[1], &seen, sizeof(seen)) == sizeof(seen) ? 0 : 1);
        }
        close(ends[1]);
        RouteSeen theirs = {};
        ASSERT_EQ(read(ends[0], &theirs, sizeof(theirs)), static_cast<ssize_t>(sizeof(theirs)));
        close(ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        expect_route(theirs, !firstOnLibrary);
        EXPECT_EQ(theirs.regionKind, firstKind);
        // And this one, loaded first, keeps its own.
        expect_route(open_port_channel(), firstOnLibrary);
    }
}

struct InfoCase {
    int32_t count;
    int32_t copied;  // bytes written into the buffer
    int32_t countAfter;
};

// Each count in turn: the first bytes of text copied, nothing after them.
void expect_info(const std::vector<InfoCase>& cases, const std::string& text) {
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

TEST_F(Identification, InfoCopiesAsMuchAsTheCountAllows) {
    expect_info({{100, 36, 36}, {36, 36, 36}, {35, 35, 35}, {1, 1, 1}, {0, 0, 0}, {-5, 0, -5}},
                std::string(ZEVR_IDENTIFICATION, 36));  // with its terminator
}

// Another process may have written all 40 bytes of the identification, none
// of them zero: the text returned is its first 39 characters and a zero.
TEST_F(Identification, InfoEndsTheTextWithAZeroWhateverTheRegionHolds) {
    memset(state().identification, 'x', kIdentificationSize);
    expect_info({{100, 40, 40}, {40, 40, 40}, {39, 39, 39}, {5, 5, 5}, {0, 0, 0}}, std::string(39, 'x') + '\0');
}

TEST_F(Identification, InfoWithoutBufferOrCountWritesNothing) {
    char buffer[64];
    memset(buffer, 0x5A, sizeof(buffer));
    int32_t count = 100;
    EXPECT_EQ(ZEVORCommInfo(nullptr, &count), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(ZEVORCommInfo(buffer, nullptr), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(ZEVORCommInfo(nullptr, nullptr), ZEVR_ERR_NULL_POINTER);
    for (char byte : buffer) ASSERT_EQ(byte, 0x5A);
}

TEST_F(ChannelNumber, OutOfRangeReachesNoChannel) {
    // An open channel 0 must not be reached through a wrapped or clamped number.
    standin::add_usb_tool(kUsbToolPath, 64);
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
    EXPECT_EQ(standin::open_count(kUsbToolPath), 1u);
}

}  // namespace
}  // namespace zevr_test
