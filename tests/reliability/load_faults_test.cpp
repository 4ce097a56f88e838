// The platform calls of load and unload, and the look at another process,
// failing: the library still loads and works, never frees a slot it cannot
// prove dead, and never writes through a view it gave up.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/process_attach.h"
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

// No region to be had (its descriptors exhausted, say): the process never
// holds a device on a table of its own while another program may hold it on
// the shared one. Its opens answer -17 with the mapping's error, Info works
// from the initial contents, and the first open that can map the region
// joins it. Unloading gives back nothing it did not get.
TEST_F(LoadFaults, NoSharedRegionMeansNoChannelUntilAnOpenMapsIt) {
    WorkerProcess other = start_worker(region_name(), {"hold", "tovusb-0"}, true);
    EXPECT_EQ(read_line(other, 10000), "0 0");
    EXPECT_EQ(read_line(other, 10000), "ready");

    const int fault = standin::fail(Call::MapSharedRegion, standin::kErrorTooManyOpenFiles, 2);
    attach();
    EXPECT_EQ(standin::fault_fired(fault), 1u);
    ASSERT_EQ(&shared(), private_region());
    char text[64] = {};
    int32_t length = sizeof(text);
    EXPECT_EQ(ZEVORCommInfo(text, &length), 0);
    EXPECT_STREQ(text, ZEVR_IDENTIFICATION);

    add_standard_devices(Route::Driver);
    uint32_t error = 0;
    EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, &error), ZEVR_ERR_NO_SHARED_TABLE);
    EXPECT_EQ(error, standin::kErrorTooManyOpenFiles);
    EXPECT_EQ(standin::fault_fired(fault), 2u);
    EXPECT_EQ(standin::open_count(kUsbToolPath), 0u) << "a device opened on a table of its own";
    EXPECT_EQ(ZEVORCommClose(0, nullptr, &error), ZEVR_ERR_CHANNEL);

    // The mapping can be had again: the open joins the shared table first.
    EXPECT_EQ(open_checked("tovusb-0"), ZEVR_ERR_BUSY);
    EXPECT_NE(&shared(), private_region());
    EXPECT_EQ(shared().attachCount, 2);
    EXPECT_EQ(open_checked("serial-0"), 1);
    close_all_channels();
    kill(other.pid, SIGKILL);
    EXPECT_EQ(wait_worker(other), 128 + SIGKILL);
    detach();

    // Never mapped, never unmapped.
    standin::fail(Call::MapSharedRegion, standin::kErrorNotEnoughMemory, standin::kAlways);
    attach();
    EXPECT_EQ(ZEVORCommOpen("serial-0", nullptr, &error), ZEVR_ERR_NO_SHARED_TABLE);
    EXPECT_EQ(error, standin::kErrorNotEnoughMemory);
    standin::record_clear();
    detach();
    EXPECT_EQ(standin::record_count(Call::UnmapSharedRegion), 0u);
}

// The same with the descriptors really exhausted (as under ulimit -n), in a
// process of its own: the open answers -17 with error 4 while another
// program holds the tool, the failed mapping leaves no object behind, and
// once descriptors are there again the next open joins.
TEST_F(LoadFaults, DescriptorsExhaustedMeansNoChannelAndNothingLeftBehind) {
    const std::string name = unique_region_name("descriptors");
    WorkerProcess other = start_worker(name, {"hold", "tovusb-0"}, true);
    EXPECT_EQ(read_line(other, 10000), "0 0");
    EXPECT_EQ(read_line(other, 10000), "ready");
    kill(other.pid, SIGSTOP);  // holds the tool, and the region, without a move

    // In the child: the open with no descriptor to spare, whether its pair
    // was left, Info, the open once the limit is raised again.
    struct Report {
        int32_t opened;
        uint32_t error;
        bool pairLeft;
        int32_t info;
        int32_t reopened;
        int32_t other;
    } report = {};
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string solo = unique_region_name("solo");
    const pid_t child = fork();
    if (child == 0) {
        standin::use_shared_name(solo.c_str());  // a region nobody holds: this child makes the pair
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        const int lowest = dup(0);
        close(lowest);
        const rlimit tight = {static_cast<rlim_t>(lowest + 1), limit.rlim_max};  // the pair's lock, no more
        setrlimit(RLIMIT_NOFILE, &tight);
        attach();
        report.opened = ZEVORCommOpen("tovusb-0", nullptr, &report.error);
        struct stat st;
        report.pairLeft = stat(("/dev/shm" + solo + ".lock").c_str(), &st) == 0;
        char text[64];
        int32_t length = sizeof(text);
        report.info = ZEVORCommInfo(text, &length) == 0 && strcmp(text, ZEVR_IDENTIFICATION) == 0;
        setrlimit(RLIMIT_NOFILE, &limit);
        standin::use_shared_name(name.c_str());
        add_standard_devices(Route::Driver);
        report.reopened = ZEVORCommOpen("tovusb-0", nullptr, nullptr);
        report.other = ZEVORCommOpen("serial-0", nullptr, nullptr);
        close_all_channels();
        detach();
        _exit(write(ends[1], &report, sizeof(report)) == sizeof(report) ? 0 : 1);
    }
    close(ends[1]);
    ASSERT_EQ(read(ends[0], &report, sizeof(report)), static_cast<ssize_t>(sizeof(report)));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(report.opened, ZEVR_ERR_NO_SHARED_TABLE);
    EXPECT_EQ(report.error, standin::kErrorTooManyOpenFiles);
    EXPECT_FALSE(report.pairLeft);
    EXPECT_TRUE(report.info);
    EXPECT_EQ(report.reopened, ZEVR_ERR_BUSY);
    EXPECT_EQ(report.other, 1);

    kill(other.pid, SIGKILL);
    EXPECT_EQ(wait_worker(other), 128 + SIGKILL);
    standin::remove_shared_objects(name.c_str());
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

// The look at the region's initialiser failing while a load waits for it: a
// look that fails cannot prove it dead, so it is waited for, never beyond the
// wait, and the region is left unwritten (the opens meanwhile answer -17 with
// 1460); once a look answers, the dead initialiser is taken over, and the
// region initialised by this process alone.
TEST_F(LoadFaults, FailedLooksAtTheInitialiserKeepTheWaitBoundedAndTheTakeoverRight) {
    constexpr uint32_t kGone = 0x7FFF5679u;  // beyond any real process id
    standin::mark_process_alive(kGone, 9, false);
    const uint64_t abandoned = make_claim(kRegionInitialising, kGone, zevr::platform::start_tag(9));
    const struct {
        const char* label;
        uint32_t failedLooks;
        bool joinedAtLoad;
    } cases[] = {
        {"some looks fail", 3, true},
        {"every look fails", standin::kAlways, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A view of this test's own keeps the region, left by an initialiser that died.
        SharedState* view =
            static_cast<SharedState*>(zevr::platform::map_shared_region(kRegionPlainName, sizeof(SharedState)));
        ASSERT_NE(view, nullptr);
        memset(static_cast<void*>(view), 0, sizeof(SharedState));
        __atomic_store_n(&view->initClaim, abandoned, __ATOMIC_SEQ_CST);
        const int fault = standin::fail(Call::ProcessAlive, standin::kErrorAccessDenied, c.failedLooks);
        attach();
        EXPECT_EQ(&shared() != private_region(), c.joinedAtLoad);
        if (!c.joinedAtLoad) {
            EXPECT_EQ(load_init_claim(*view), abandoned);
            EXPECT_EQ(view->usbTimeoutMs, 0u) << "the region was written";
            uint32_t error = 0;
            EXPECT_EQ(ZEVORCommOpen("serial-0", nullptr, &error), ZEVR_ERR_NO_SHARED_TABLE);
            EXPECT_EQ(error, 1460u);
            standin::clear_faults();
            EXPECT_EQ(ZEVORCommOpen(nullptr, nullptr, &error), ZEVR_ERR_NAME_OR_KIND);
        } else {
            EXPECT_EQ(standin::fault_fired(fault), c.failedLooks);
        }
        EXPECT_EQ(load_init_claim(*view), own_claim(kRegionReady));
        EXPECT_EQ(view->attachCount, 1);
        EXPECT_EQ(view->usbTimeoutMs, 5000u);
        standin::clear_faults();
        detach();
        zevr::platform::unmap_shared_region(view, sizeof(SharedState));
    }
}

}  // namespace
}  // namespace zevr_rel
