// The platform calls of load and unload, and the look at another process,
// failing: the library still loads and works, never frees a slot it cannot
// prove dead, and never writes through a view it gave up.
#include <gtest/gtest.h>

#include <string>

#include "core/shared_state.h"
#include "core/shared_state_init.h"
#include "library_fixture.h"
#include "platform/platform.h"
#include "sim_world.h"
#include "worker_process.h"
#include "zevrlink.h"

namespace zevr_rel {
namespace {

using namespace zevr::core;
using standin::Call;

// A fresh stand-in and region of the test's own with the library not loaded
// yet, so that a test can fail the calls of the load itself.
class LoadFaults : public zevr_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        detach();
        standin::reset();  // keeps the region's name
    }
};

int32_t open_checked(const char* name) {
    uint32_t error = 0xDEAD;
    const int32_t channel = ZEVORCommOpen(name, nullptr, &error);
    EXPECT_EQ(error, 0u) << name;
    return channel;
}

// No region to be had: the process works alone on a region of its own with
// the initial contents, and unloading gives nothing back to the platform.
TEST_F(LoadFaults, NoSharedRegionMeansAPrivateOne) {
    const int fault = standin::fail(Call::MapSharedRegion, standin::kErrorNotEnoughMemory);
    attach();
    EXPECT_EQ(standin::fault_fired(fault), 1u);
    ASSERT_EQ(&shared(), private_region());
    EXPECT_EQ(shared().attachCount, 1);
    EXPECT_EQ(shared().usbTimeoutMs, 5000u);
    EXPECT_EQ(shared().platformKind, kPlatformNt);
    char text[64] = {};
    int32_t length = sizeof(text);
    EXPECT_EQ(ZEVORCommInfo(text, &length), 0);
    EXPECT_STREQ(text, ZEVR_IDENTIFICATION);

    const Devices devices = add_standard_devices(Route::Driver);
    EXPECT_EQ(open_checked("serial-0"), 0);
    EXPECT_EQ(open_checked("tovparallel"), 1);
    EXPECT_EQ(devices.port->claims, 1u);
    EXPECT_EQ(open_checked("serial-0"), ZEVR_ERR_BUSY);  // the duplicate check still works here

    // Another process maps the real region and sees none of this.
    WorkerProcess other = start_worker(region_name(), {"run", "serial-0"}, true);
    EXPECT_EQ(read_line(other, 10000), "0 0");
    EXPECT_EQ(read_line(other, 10000), "ready");
    EXPECT_EQ(wait_worker(other), 0);

    close_all_channels();
    EXPECT_EQ(taken_slots(), 0);
    standin::record_clear();
    detach();
    EXPECT_EQ(standin::record_count(Call::UnmapSharedRegion), 0u);

    // The next load, with the platform answering again, shares the region.
    attach();
    EXPECT_NE(&shared(), private_region());
}

// A view that cannot be given up: the library lets go of it all the same,
// and the next load works.
TEST_F(LoadFaults, FailedUnmapAtUnload) {
    attach();
    SharedState* view = &shared();
    ASSERT_NE(view, private_region());
    add_standard_devices(Route::Driver);
    ASSERT_EQ(open_checked("tovusb-0"), 0);
    ASSERT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    const int fault = standin::fail(Call::UnmapSharedRegion, standin::kErrorInvalidParameter);
    detach();
    EXPECT_EQ(standin::fault_fired(fault), 1u);
    EXPECT_EQ(&shared(), private_region());
    EXPECT_EQ(view->attachCount, 0);  // counted down before the view was given up

    // The view is still mapped, so the region lives on: the next load joins it.
    attach();
    EXPECT_NE(&shared(), private_region());
    EXPECT_EQ(shared().attachCount, 1);
    EXPECT_EQ(taken_slots(), 0);
    EXPECT_EQ(open_checked("tovusb-0"), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    detach();
    zevr::platform::unmap_shared_region(view, sizeof(SharedState));  // the test's own clean-up
}

// No version to be had: the platform class stays 1, so the parallel port
// goes through the port driver even where the port access library exists.
TEST_F(LoadFaults, NoVersionMeansThePortDriverRoute) {
    standin::fail_version(standin::kErrorInvalidFunction);
    attach();
    EXPECT_EQ(shared().platformKind, kPlatform9xOther);
    const Devices devices = add_standard_devices(Route::Driver);
    EXPECT_EQ(open_checked("tovparallel"), 0);
    EXPECT_EQ(standin::open_count(standin::kPortDriverPath), 1u);
    EXPECT_EQ(standin::open_count(standin::kPortLibraryFile), 0u);
    EXPECT_EQ(devices.port->claims, 1u);
    uint8_t record[ZEVR_PORT_CONFIG_SIZE] = {};
    EXPECT_EQ(ZEVORCommGetConfig(0, nullptr, record, nullptr, nullptr), ZEVR_PORT_CONFIG_SIZE);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    EXPECT_EQ(standin::open_count(standin::kPortDriverPath), 0u);
}

// A look at another process that fails cannot prove it dead: its slots are
// kept, and the open that looked goes on undisturbed.
TEST_F(LoadFaults, FailedProcessLookKeepsTheSlot) {
    attach();
    add_standard_devices(Route::Driver);
    constexpr uint32_t kGone = 0x7FFF5678u;  // beyond any real process id
    standin::mark_process_alive(kGone, 0, false);
    SharedSlot& slot = shared().channels[3];
    const char com1[kDevicePathSize] = "COM1";
    store_path(slot, com1);
    __atomic_store_n(&slot.ownerStartTime, uint64_t{42}, __ATOMIC_RELAXED);
    store_claim(slot, make_claim(kSerial, kGone, zevr::platform::start_tag(42)));

    const int fault = standin::fail(Call::ProcessAlive, standin::kErrorAccessDenied, standin::kAlways);
    EXPECT_EQ(open_checked("serial-0"), ZEVR_ERR_BUSY);
    EXPECT_EQ(open_checked("tovusb-0"), 0);  // another device: no look at all
    EXPECT_EQ(standin::fault_fired(fault), 1u);
    EXPECT_EQ(load_claim(slot), make_claim(kSerial, kGone, zevr::platform::start_tag(42)));

    // Once the look answers, the dead owner's slot goes to the next open.
    standin::clear_faults();
    EXPECT_EQ(open_checked("serial-0"), 1);
    EXPECT_EQ(load_claim(slot), kFreeClaim);
    close_all_channels();
    EXPECT_EQ(taken_slots(), 0);
}

}  // namespace
}  // namespace zevr_rel
