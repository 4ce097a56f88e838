// Opening and closing channels: what reaches the platform for every keyword,
// duplicates and sharing, every way an open can fail without leaving a trace,
// closes and concurrent opens. Other processes' slots, live or ended, are
// slot_reclaim_test.cpp's.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "open_close_fixture.h"
#include "racer_wait.h"
#include "platform/driver_codes.h"
#include "unreadable_memory.h"

namespace zevr_test {
namespace {

using namespace zevr::core;
using standin::Call;

constexpr uint8_t kShare = ZEVR_OPEN_SHARE;
constexpr const char* kLibrary = standin::kPortLibraryFile;
constexpr const char* kDriver = standin::kPortDriverPath;

class OpenClose : public OpenCloseFixture {};

// ---- what reaches the platform ---------------------------------------------

struct KeywordCase {
    const char* name;
    const char* path;
    int32_t kind;
    uint32_t shareMode;
    uint32_t flags;
};

const KeywordCase kKeywordCases[] = {
    {"serial-0", "COM1", kSerial, 0, 0x80},
    {"serial-8", "COM9", kSerial, 0, 0x80},
    {"serial-9", "\\\\.\\COM10", kSerial, 0, 0x80},
    {"serial- 3", "COM4", kSerial, 0, 0x80},
    {"tovusb-0", "\\\\.\\usbqa-0", kUsbPipe, 3, 0},
    {"rixusb-1", "\\\\.\\usbqa-1", kUsbPipe, 3, 0},
    {"kalmusb-2", "\\\\.\\usbqb-2", kUsbPipe, 3, 0},
    {"nepusb-3", "\\\\.\\usbqc-3", kUsbPipe, 3, 0},
    {"tovparallel", "\\\\.\\LPTGATE0", kPortDriver, 3, 0x80},
    {"tovparallel-1", "\\\\.\\LPTGATE0", kPortDriver, 3, 0x80},
    {"parallel-0", "LPT1", kLptFile, 3, 0x80},
    {"parallel-9", "LPT10", kLptFile, 3, 0x80},
    {"wexusb-3", "\\\\.\\usbqd-3", kUsbReserved, 3, 0},
};

TEST_F(OpenClose, EveryKeywordOpensItsDeviceAsRequired) {
    SimPort* port = standin::add_port_driver();
    for (const KeywordCase& c : kKeywordCases) {
        if (c.kind == kSerial) standin::add_serial_port(c.path);
        if (c.kind == kUsbPipe) standin::add_usb_tool(c.path, 16);
        if (c.kind == kLptFile) standin::add_lpt(c.path);
        if (c.kind == kUsbReserved) standin::add_reserved_usb(c.path);
    }
    for (const KeywordCase& c : kKeywordCases) {
        SCOPED_TRACE(c.name);
        standin::record_clear();
        ASSERT_EQ(open_ok(c.name), 0);
        ASSERT_EQ(standin::record_count(Call::CreateFile), 1u);
        const standin::CallEntry create = standin::record_entry(standin::record_find(Call::CreateFile));
        EXPECT_STREQ(create.path, c.path);
        EXPECT_EQ(create.access, 0xC0000000u);
        EXPECT_EQ(create.shareMode, c.shareMode);
        EXPECT_EQ(create.disposition, 3u);
        EXPECT_EQ(create.flagsAndAttributes, c.flags);
        EXPECT_EQ(standin::record_count(Call::LoadLibrary), 0u);
        if (c.kind == kPortDriver) {
            ASSERT_EQ(standin::record_count(Call::DeviceIoControl), 1u);
            const standin::CallEntry claim = standin::record_entry(standin::record_find(Call::DeviceIoControl));
            EXPECT_EQ(claim.code, 0xA4102414u);
            EXPECT_EQ(claim.handle, create.result);
            EXPECT_EQ(claim.input, nullptr);
            EXPECT_EQ(claim.inputSize, 0u);
            EXPECT_EQ(claim.output, nullptr);
            EXPECT_EQ(claim.outputSize, 0u);
        } else {
            EXPECT_EQ(standin::record_count(Call::DeviceIoControl), 0u);
        }
        EXPECT_EQ(slot_kind(0), c.kind);
        EXPECT_EQ(claim_owner(load_claim(state().channels[0])), self().id);
        EXPECT_STREQ(state().channels[0].devicePath, c.path);
        EXPECT_EQ(local_channel(0).handle, create.result);
        EXPECT_EQ(standin::open_count(c.path), 1u);

        standin::record_clear();
        EXPECT_EQ(close(0), 0);
        ASSERT_EQ(standin::record_count(Call::CloseHandle), 1u);
        EXPECT_EQ(standin::record_entry(standin::record_find(Call::CloseHandle)).handle, create.result);
        EXPECT_EQ(standin::open_count(c.path), 0u);
        expect_free(0);
    }
    EXPECT_EQ(port->claims, 2u);
}

TEST_F(OpenClose, PortLibraryRouteOnTheOldestPlatform) {
    fresh_library_world();
    standin::add_port_library();
    standin::add_port_driver();
    standin::record_clear();
    const int32_t channel = open_ok("tovparallel");
    ASSERT_EQ(channel, 0);
    EXPECT_EQ(standin::record_count(Call::CreateFile), 0u);
    EXPECT_EQ(standin::record_count(Call::DeviceIoControl), 0u);
    ASSERT_EQ(standin::record_count(Call::LoadLibrary), 1u);
    EXPECT_STREQ(standin::record_entry(standin::record_find(Call::LoadLibrary)).path, "LPTHELP.DLL");
    ASSERT_EQ(standin::record_count(Call::GetProcAddress), 1u);
    const standin::CallEntry lookup = standin::record_entry(standin::record_find(Call::GetProcAddress));
    EXPECT_STREQ(lookup.path, "QXW95DevIoControl");
    EXPECT_EQ(lookup.handle, standin::kPortLibraryModule);
    EXPECT_STREQ(state().channels[0].devicePath, "LPTHELP.DLL");
    EXPECT_EQ(local_channel(0).handle, standin::kPortLibraryModule);
    EXPECT_EQ(local_channel(0).portLibrary, standin::kPortLibraryModule);
    EXPECT_NE(local_channel(0).portIoEntry, nullptr);

    // Sharing works on this route too, without a second load.
    uint32_t error = 0;
    EXPECT_EQ(open("tovparallel", &kShare, &error), channel);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(standin::open_count(kLibrary), 1u);
    EXPECT_EQ(close(channel), 0);
    EXPECT_EQ(standin::record_count(Call::FreeLibrary), 0u);
    EXPECT_EQ(close(channel), 0);
    ASSERT_EQ(standin::record_count(Call::FreeLibrary), 1u);
    EXPECT_EQ(standin::record_entry(standin::record_find(Call::FreeLibrary)).handle, standin::kPortLibraryModule);
    EXPECT_EQ(standin::record_count(Call::CloseHandle), 0u);
    EXPECT_EQ(standin::open_count(kLibrary), 0u);
    EXPECT_EQ(close(channel), ZEVR_ERR_CHANNEL);
}

// ---- duplicates and sharing --------------------------------------------------

struct DuplicateCase {
    const char* first;
    const char* second;
    const uint8_t* options;
    int32_t second_result;  // -13, or 1 for a second channel
};

TEST_F(OpenClose, DuplicateDevicesAreBusy) {
    static const uint8_t kNoShare = 0xFE;
    const DuplicateCase cases[] = {
        {"serial-0", "serial-0", nullptr, ZEVR_ERR_BUSY},
        {"serial-0", "serial-0", &kShare, ZEVR_ERR_BUSY},
        {"serial-9", "serial- 9", nullptr, ZEVR_ERR_BUSY},
        {"tovusb-0", "rixusb-0", nullptr, ZEVR_ERR_BUSY},
        {"tovusb-0", "tovusb-0", &kShare, ZEVR_ERR_BUSY},
        {"tovusb-0", "kalmusb-0", nullptr, 1},
        {"parallel-0", "parallel-0", &kShare, ZEVR_ERR_BUSY},
        {"tovparallel", "tovparallel", nullptr, ZEVR_ERR_BUSY},
        {"tovparallel", "tovparallel", &kNoShare, ZEVR_ERR_BUSY},
    };
    for (const DuplicateCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        fresh_world();
        standin::add_serial_port("COM1");
        standin::add_serial_port("\\\\.\\COM10");
        standin::add_usb_tool(kUsbToolPath, 16);
        standin::add_usb_tool(kSecondUsbToolPath, 16);
        standin::add_port_driver();
        standin::add_lpt("LPT1");
        ASSERT_EQ(open_ok(c.first), 0);
        const std::vector<SlotView> before = table_snapshot();
        standin::record_clear();
        uint32_t error = 0;
        EXPECT_EQ(open(c.second, c.options, &error), c.second_result);
        EXPECT_EQ(error, 0u);
        if (c.second_result == ZEVR_ERR_BUSY) {
            EXPECT_TRUE(table_snapshot() == before);
            EXPECT_EQ(standin::record_count(Call::CreateFile), 0u);
        }
    }
}

TEST_F(OpenClose, SharedParallelChannelLastCloseReleases) {
    standin::add_port_driver();
    const int32_t channel = open_ok("tovparallel");
    static const uint8_t kShareAndMore = 0xFF;
    for (const uint8_t* options : {&kShare, &kShareAndMore}) {
        uint32_t error = 0;
        EXPECT_EQ(open("tovparallel", options, &error), channel);
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(state().channels[channel].shareCount, 2u);
    EXPECT_EQ(standin::open_count(kDriver), 1u);
    for (uint32_t holdersLeft : {1u, 0u}) {
        EXPECT_EQ(close(channel), 0);
        EXPECT_EQ(state().channels[channel].shareCount, holdersLeft);
        EXPECT_EQ(slot_kind(channel), kPortDriver);
        EXPECT_EQ(standin::open_count(kDriver), 1u);
    }
    EXPECT_EQ(close(channel), 0);
    EXPECT_EQ(standin::open_count(kDriver), 0u);
    expect_free(channel);
    uint32_t error = 0xDEAD;
    EXPECT_EQ(close(channel, &error), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(error, 0u);
    // Released for good: the next open is a first open again.
    EXPECT_EQ(open_ok("tovparallel"), channel);
    EXPECT_EQ(state().channels[channel].shareCount, 0u);
}

// The options byte decides only whether a port channel found open is shared:
// it is not read on a first open, nor for a duplicate of another kind.
TEST_F(OpenClose, OptionsAreReadOnlyForAPortChannelFoundOpen) {
    const uint8_t* options = unreadable<uint8_t>();
    ASSERT_NE(options, nullptr);
    standin::add_port_driver();
    standin::add_serial_port("COM1");
    uint32_t error = 0xDEAD;
    const int32_t port = open("tovparallel", options, &error);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(open("serial-0", options, &error), 1);
    EXPECT_EQ(open("serial-0", options, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(open("tovparallel", &kShare, &error), port);
    EXPECT_EQ(error, 0u);
}

// A sharing open racing the last close of the port channel: the sharer gets
// the channel while it is still open (and then holds it until its own close)
// or is refused, or opens the channel afresh; nothing is left open or counted.
TEST_F(OpenClose, SharingOpenRacingTheLastClose) {
    standin::add_port_driver();
    standin::add_serial_port("COM1");
    standin::record_enable(false);
    int refusals = 0;
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        const int32_t channel = ZEVORCommOpen("tovparallel", nullptr, nullptr);
        ASSERT_EQ(channel, 0);
        std::atomic<bool> ready{false}, go{false};
        int32_t sharer = 0;
        std::thread sharing([&] {
            ready = true;
            racer_wait_until([&] { return go.load(); });
            sharer = ZEVORCommOpen("tovparallel", &kShare, nullptr);
        });
        racer_wait_until([&] { return ready.load(); });
        go = true;
        const int32_t closed = close(channel);
        sharing.join();
        ASSERT_EQ(closed, 0);
        if (sharer == ZEVR_ERR_BUSY) {
            ++refusals;
        } else {
            // Shared while still open, or opened afresh once released: either
            // way the sharer holds an open channel, and its close releases it.
            ASSERT_GE(sharer, 0);
            ASSERT_EQ(standin::open_count(kDriver), 1u);
            ASSERT_EQ(close(sharer), 0);
        }
        ASSERT_EQ(standin::open_count(kDriver), 0u);
        for (int32_t slot : {0, 1}) {
            ASSERT_EQ(slot_kind(slot), kFree);
            ASSERT_EQ(state().channels[slot].shareCount, 0u);
        }
    }
    for (int32_t channel = 0; channel < kChannelCount; ++channel) EXPECT_EQ(close(channel), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(open_ok("serial-0"), 0);
    EXPECT_EQ(close(0), 0);
    EXPECT_EQ(standin::open_count("COM1"), 0u);
    EXPECT_EQ(open_ok("serial-0"), 0);
    std::printf("[ figures  ] 2000 races of a sharing open and the last close: %d refused\n", refusals);
}

// A sharing open of another thread that comes while the first open is still
// publishing this process's entry of the port channel (its kind stored, not
// yet its holder): the sharer is refused, or holds a channel its close
// releases; once every holder has closed, the port is free for the next open.
// Counted in before the kind, the sharer got a number that every call
// refused, its close too, and its count kept the port held for good.
TEST_F(OpenClose, SharingOpenWhileTheFirstIsPublishingItsEntry) {
    standin::add_port_driver();
    struct Sharer {
        int32_t channel = ZEVR_ERR_CHANNEL;
        int32_t closed = ZEVR_OK;
    } sharer;
    standin::set_crash_point_call(
        [](void* context) {
            Sharer& s = *static_cast<Sharer*>(context);
            s.channel = ZEVORCommOpen("tovparallel", &kShare, nullptr);
            if (s.channel >= 0) s.closed = ZEVORCommClose(s.channel, nullptr, nullptr);
        },
        &sharer);
    standin::arm_crash_point(zevr::platform::CrashPoint::LocalChannelPublishing, 0, standin::CrashAction::Call);
    const int32_t channel = open_ok("tovparallel");
    standin::disarm_crash_point();
    standin::set_crash_point_call(nullptr, nullptr);
    EXPECT_TRUE(sharer.channel == ZEVR_ERR_BUSY || sharer.channel == channel) << sharer.channel;
    EXPECT_EQ(sharer.closed, ZEVR_OK);
    EXPECT_EQ(close(channel), ZEVR_OK);
    EXPECT_EQ(standin::open_count(kDriver), 0u);
    expect_free(channel);
    EXPECT_EQ(open_ok("tovparallel"), channel);
}

// The share count in the region is only a mirror: a written one neither keeps
// a channel open nor makes it unclosable.
TEST_F(OpenClose, WrittenShareCountDecidesNothing) {
    standin::add_port_driver();
    standin::add_serial_port("COM1");
    const struct {
        const char* name;
        int shares;        // real shares made before the count is written
        uint32_t written;  // the region's count as a writer leaves it
    } cases[] = {
        {"tovparallel", 0, 0xFFFFFFF0u},
        {"tovparallel", 2, 1000},
        {"tovparallel", 2, 0},
        {"serial-0", 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.shares << " shares, count written " << c.written);
        const int32_t channel = open_ok(c.name);
        const char* path = standin::open_count("COM1") ? "COM1" : kDriver;
        for (int i = 0; i < c.shares; ++i) EXPECT_EQ(open_ok(c.name, &kShare), channel);
        state().channels[channel].shareCount = c.written;
        for (int i = 0; i < c.shares; ++i) {
            EXPECT_EQ(close(channel), 0);
            EXPECT_EQ(standin::open_count(path), 1u) << "released while shared";
        }
        EXPECT_EQ(close(channel), 0);
        EXPECT_EQ(standin::open_count(path), 0u) << "the handle stayed open";
        expect_free(channel);
        EXPECT_EQ(close(channel), ZEVR_ERR_CHANNEL);
    }
}

TEST_F(OpenClose, FullTableRefusesEveryName) {
    for (int unit = 0; unit < 49; ++unit) {
        const std::string path = usb_tool_path(unit);
        standin::add_usb_tool(path.c_str(), 16);
        ASSERT_EQ(open_ok(("tovusb-" + std::to_string(unit)).c_str()), unit);
    }
    standin::add_port_driver();
    ASSERT_EQ(open_ok("tovparallel"), 49);
    standin::add_serial_port("COM1");
    const std::vector<SlotView> before = table_snapshot();
    standin::record_clear();
    const char* names[] = {"serial-0", "tovparallel", "", "no keyword", "serial-x", nullptr};
    for (const char* name : names) {
        for (const uint8_t* options : {static_cast<const uint8_t*>(nullptr), &kShare}) {
            uint32_t error = 0;
            EXPECT_EQ(open(name, options, &error), ZEVR_ERR_NO_SLOT) << (name ? name : "(null)");
            EXPECT_EQ(error, 0u);
        }
    }
    EXPECT_TRUE(table_snapshot() == before);
    EXPECT_EQ(state().channels[49].shareCount, 0u);
    EXPECT_EQ(standin::record_count(Call::CreateFile), 0u);
    // One channel closed is one channel to be had.
    EXPECT_EQ(close(17), 0);
    EXPECT_EQ(open_ok("serial-0"), 17);
}

TEST_F(OpenClose, NamesWithoutKeywordOrUnitAreRefused) {
    standin::add_usb_tool(kUsbToolPath, 16);
    standin::add_serial_port("COM1");
    ASSERT_EQ(open_ok("tovusb-0"), 0);
    const std::vector<SlotView> before = table_snapshot();
    const char* names[] = {
        "",
        "COM1",
        "Serial-0",
        "SERIAL-0",
        "usb-0",
        "tovparalle",
        "serial-",
        "serial-x1",
        "tovusb-+",
        "tovusb-2147483648",
        "kalmusb--2147483649",
        "serial-2147483647",
        "parallel-2147483647",
        nullptr,
    };
    standin::record_clear();
    for (const char* name : names) {
        uint32_t error = 0;
        EXPECT_EQ(open(name, &kShare, &error), ZEVR_ERR_NAME_OR_KIND) << (name ? name : "(null)");
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(ZEVORCommOpen(name, nullptr, nullptr), ZEVR_ERR_NAME_OR_KIND);
    }
    EXPECT_TRUE(table_snapshot() == before);
    EXPECT_EQ(standin::record_count(Call::CreateFile), 0u);
    EXPECT_EQ(standin::record_count(Call::LoadLibrary), 0u);
}

// ---- failed opens --------------------------------------------------------------

struct FailedOpenCase {
    const char* label;
    bool libraryRoute;  // run on 9x 4.0
    const char* name;
    void (*setup)();
    int32_t result;
    uint32_t error;
    const char* path;  // must have nothing open afterwards
};

void create_refused() {
    standin::add_usb_tool("\\\\.\\usbqa-1", 16);
    standin::fail(Call::CreateFile, 55, standin::kAlways, 0, 0, "\\\\.\\usbqa-1");
}
void com_port_held() { standin::hold_by_other_program(standin::add_serial_port("COM1"), true); }
void only_com4() { standin::add_serial_port("COM4"); }
void claim_refused() {
    SimPort* port = standin::add_port_driver();
    const SimPortScript refuse = {SIM_PORT_CLAIM, 0, SIM_PORT_ALWAYS, 21, 0};
    sim_port_script(port, &refuse);
}
void claim_request_failed() {
    standin::add_port_driver();
    standin::fail(Call::DeviceIoControl, 31, standin::kAlways, 0, zevr::driver::kIoctlPortClaim);
}
void nothing() {}
void library_without_entry() { standin::add_port_library(false); }
void library_load_refused() {
    standin::add_port_library();
    standin::fail(Call::LoadLibrary, 8, standin::kAlways);
}
void entry_lookup_refused() {
    standin::add_port_library();
    standin::fail(Call::GetProcAddress, 998, standin::kAlways);
}

TEST_F(OpenClose, FailedOpensLeaveNoTrace) {
    const FailedOpenCase cases[] = {
        {"device absent", false, "nepusb-0", nothing, ZEVR_ERR_OPEN, 2, "\\\\.\\usbqc-0"},
        {"create refused", false, "tovusb-1", create_refused, ZEVR_ERR_OPEN, 55, "\\\\.\\usbqa-1"},
        {"unit at fixed offset", false, "xserial-3", only_com4, ZEVR_ERR_OPEN, 2, "COM4"},
        {"COM port held", false, "serial-0", com_port_held, ZEVR_ERR_OPEN, 5, "COM1"},
        {"claim refused", false, "tovparallel", claim_refused, ZEVR_ERR_CLAIM, 21, kDriver},
        {"claim request failed", false, "tovparallel", claim_request_failed, ZEVR_ERR_CLAIM, 31, kDriver},
        {"no port library", true, "tovparallel", nothing, ZEVR_ERR_OPEN, 126, kLibrary},
        {"library without entry", true, "tovparallel", library_without_entry, ZEVR_ERR_OPEN, 127, kLibrary},
        {"library load refused", true, "tovparallel", library_load_refused, ZEVR_ERR_OPEN, 8, kLibrary},
        {"entry lookup refused", true, "tovparallel", entry_lookup_refused, ZEVR_ERR_OPEN, 998, kLibrary},
    };
    for (const FailedOpenCase& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.libraryRoute) {
            fresh_library_world();
        } else {
            fresh_world();
        }
        // Channels open before the failure must come through it untouched.
        standin::add_usb_tool(kUsbToolPath, 16);
        standin::add_lpt("LPT1");
        ASSERT_EQ(open_ok("tovusb-0"), 0);
        ASSERT_EQ(open_ok("parallel-0"), 1);
        ASSERT_EQ(close(0), 0);  // a free slot below the taken one
        c.setup();
        const std::vector<SlotView> before = table_snapshot();
        // Twice: the error-out value is optional on the failure paths too.
        EXPECT_EQ(ZEVORCommOpen(c.name, nullptr, nullptr), c.result);
        uint32_t error = 0;
        EXPECT_EQ(open(c.name, nullptr, &error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(table_snapshot() == before);
        EXPECT_EQ(standin::open_count(c.path), 0u);
        EXPECT_EQ(standin::open_count(kUsbToolPath), 0u);
        EXPECT_EQ(standin::open_count("LPT1"), 1u);
    }
}

// ---- closing --------------------------------------------------------------------

TEST_F(OpenClose, ClosingTwice) {
    for (int unit = 0; unit < 7; ++unit) {
        const std::string path = usb_tool_path(unit);
        standin::add_usb_tool(path.c_str(), 16);
        ASSERT_EQ(open_ok(("tovusb-" + std::to_string(unit)).c_str()), unit);
    }
    standin::add_serial_port("COM1");
    ASSERT_EQ(open_ok("serial-0"), 7);
    uint32_t error = 0xDEAD;
    EXPECT_EQ(close(7, &error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(standin::open_count("COM1"), 0u);
    standin::record_clear();
    error = 0xDEAD;
    EXPECT_EQ(close(7, &error), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(standin::record_count(), 0u);
    for (int32_t channel = 0; channel < 7; ++channel) EXPECT_EQ(slot_kind(channel), kUsbPipe);
}

TEST_F(OpenClose, FailedReleaseStillFreesTheSlot) {
    struct ReleaseCase {
        bool libraryRoute;
        const char* name;
        Call release;
        uint32_t error;
    } cases[] = {
        {false, "serial-0", Call::CloseHandle, 6},
        {false, "tovparallel", Call::CloseHandle, 31},
        {true, "tovparallel", Call::FreeLibrary, 87},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.libraryRoute) {
            fresh_library_world();
        } else {
            fresh_world();
        }
        standin::add_serial_port("COM1");
        standin::add_port_driver();
        standin::add_port_library();
        const int32_t channel = open_ok(c.name);
        standin::fail(c.release, c.error);
        uint32_t error = 0;
        EXPECT_EQ(close(channel, &error), ZEVR_ERR_CLOSE);
        EXPECT_EQ(error, c.error);
        expect_free(channel);
        EXPECT_EQ(close(channel, &error), ZEVR_ERR_CHANNEL);
        EXPECT_EQ(error, 0u);
        // The name can be opened again into the same slot.
        EXPECT_EQ(open_ok(c.name), channel);
    }
}

// parallel-N and wexusb-N can only be opened and closed.
TEST_F(OpenClose, OpenAndCloseOnlyKinds) {
    standin::add_lpt("LPT1");
    standin::add_reserved_usb("\\\\.\\usbqd-3");
    const int32_t lpt = open_ok("parallel-0");
    const int32_t reserved = open_ok("wexusb-3");
    standin::record_clear();
    for (const ChannelCall& call : channel_calls()) {
        if (strcmp(call.name, "Close") == 0) continue;
        uint32_t error = 0xDEAD;
        EXPECT_EQ(call.call(lpt, &error), call.notOpenHere) << call.name;
        EXPECT_EQ(error, 0u);
        error = 0xDEAD;
        EXPECT_EQ(call.call(reserved, &error), ZEVR_ERR_NOT_OFFERED) << call.name;
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(standin::record_count(), 0u);
    EXPECT_EQ(close(lpt), 0);
    EXPECT_EQ(close(reserved), 0);
    EXPECT_EQ(standin::open_count("LPT1"), 0u);
    EXPECT_EQ(standin::open_count("\\\\.\\usbqd-3"), 0u);
}

// ---- concurrent opens -----------------------------------------------------------

TEST_F(OpenClose, ConcurrentOpensNeverShareAChannel) {
    constexpr int kThreads = 60;  // more than there are slots
    std::vector<std::string> names, paths;
    for (int unit = 0; unit < kThreads; ++unit) {
        paths.push_back(usb_tool_path(unit));
        names.push_back("tovusb-" + std::to_string(unit));
        standin::add_usb_tool(paths.back().c_str(), 16);
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<int32_t> results(kThreads);
        std::vector<uint32_t> errors(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (!go) std::this_thread::yield();
                results[t] = ZEVORCommOpen(names[t].c_str(), nullptr, &errors[t]);
            });
        }
        while (ready < kThreads) std::this_thread::yield();
        go = true;
        for (std::thread& thread : threads) thread.join();

        std::set<int32_t> channels;
        int refused = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(errors[t], 0u) << names[t];
            if (results[t] < 0) {
                EXPECT_EQ(results[t], ZEVR_ERR_NO_SLOT) << names[t];
                ++refused;
                continue;
            }
            EXPECT_TRUE(channels.insert(results[t]).second) << names[t] << " got " << results[t] << " again";
            EXPECT_STREQ(state().channels[results[t]].devicePath, paths[t].c_str());
            EXPECT_EQ(standin::open_count(paths[t].c_str()), 1u) << names[t];
        }
        EXPECT_EQ(channels.size(), 50u);
        EXPECT_EQ(refused, kThreads - 50);
        for (int32_t channel : channels) EXPECT_EQ(close(channel), 0);
    }
}

}  // namespace
}  // namespace zevr_test
