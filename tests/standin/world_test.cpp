// The stand-in's world (kernel.cpp, files.cpp, system_facts.cpp): devices
// opened by their registered paths byte for byte, handles and the error values
// of the calls on them, null pointers, what a reset keeps, the counts of open
// handles, and the system's version.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "device_paths.h"
#include "null_pointer_cases.h"
#include "standin_fixture.h"

namespace zevr {
namespace standin_test {
namespace {

TEST_F(StandIn, OpensOnlyRegisteredPathsByteForByte) {
    si::add_serial_port("COM1");
    si::add_serial_port("\\\\.\\COM10");
    si::add_usb_tool(kUsbToolPath, 64);
    si::add_reserved_usb("\\\\.\\usbqd-3");
    si::add_port_driver();
    si::add_lpt("LPT1");

    std::vector<pf::Handle> handles;
    for (const char* path : {"COM1", "\\\\.\\COM10", kUsbToolPath, "\\\\.\\usbqd-3", "\\\\.\\LPTGATE0", "LPT1"}) {
        pf::Handle handle = open_path(path, 0);
        EXPECT_NE(handle, pf::kInvalidHandle) << path;
        EXPECT_NE(handle, 0u) << path;
        handles.push_back(handle);
    }
    for (size_t i = 0; i < handles.size(); ++i) {
        for (size_t j = i + 1; j < handles.size(); ++j) EXPECT_NE(handles[i], handles[j]);
    }

    // Another spelling of a registered device is another path.
    for (const char* path : {"COM10", "com1", "\\\\.\\COM1", "\\\\.\\USBQA-0", "\\\\.\\usbqa-1", "COM-2", "LPT2", ""}) {
        EXPECT_EQ(open_path(path), pf::kInvalidHandle) << path;
        EXPECT_EQ(pf::last_error(), si::kErrorFileNotFound) << path;
    }
}

TEST_F(StandIn, ClosingAnUnknownOrClosedHandleFailsWithInvalidHandle) {
    si::add_usb_tool(kUsbToolPath, 64);
    pf::Handle handle = open_path(kUsbToolPath);
    ASSERT_NE(handle, pf::kInvalidHandle);
    EXPECT_EQ(si::open_count(kUsbToolPath), 1u);
    EXPECT_TRUE(pf::close_handle(handle));
    EXPECT_EQ(si::open_count(kUsbToolPath), 0u);

    for (pf::Handle bad : {handle, pf::Handle{0}, pf::Handle{12345}, pf::kInvalidHandle}) {
        EXPECT_FALSE(pf::close_handle(bad));
        EXPECT_EQ(pf::last_error(), si::kErrorInvalidHandle);
    }
    uint32_t done = 7;
    uint8_t byte = 0;
    EXPECT_FALSE(pf::read_file(handle, &byte, 1, &done));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidHandle);
    EXPECT_EQ(done, 0u);
}

TEST_F(StandIn, SerialPortOpenedWithoutSharingRefusesASecondOpener) {
    si::SerialLine* com1 = si::add_serial_port("COM1");
    pf::Handle first = open_path("COM1", 0);
    ASSERT_NE(first, pf::kInvalidHandle);
    EXPECT_EQ(open_path("COM1", 0), pf::kInvalidHandle);
    EXPECT_EQ(pf::last_error(), si::kErrorAccessDenied);
    EXPECT_EQ(open_path("COM1", 3), pf::kInvalidHandle);
    EXPECT_EQ(pf::last_error(), si::kErrorAccessDenied);
    ASSERT_TRUE(pf::close_handle(first));

    pf::Handle again = open_path("COM1", 0);
    EXPECT_NE(again, pf::kInvalidHandle);
    ASSERT_TRUE(pf::close_handle(again));

    si::hold_by_other_program(com1, true);
    EXPECT_EQ(open_path("COM1", 0), pf::kInvalidHandle);
    EXPECT_EQ(pf::last_error(), si::kErrorAccessDenied);
    si::hold_by_other_program(com1, false);
    EXPECT_NE(open_path("COM1", 0), pf::kInvalidHandle);

    // Devices opened shared take more openers.
    si::add_usb_tool(kUsbToolPath, 16);
    EXPECT_NE(open_path(kUsbToolPath), pf::kInvalidHandle);
    EXPECT_NE(open_path(kUsbToolPath), pf::kInvalidHandle);
    EXPECT_EQ(si::open_count(kUsbToolPath), 2u);
}

TEST_F(StandIn, RequiredPointersThatAreNullFailWith87AndTouchNothing) {
    si::SerialLine* line = si::add_serial_port("COM1");
    si::peer_send(line, "q", 1);
    const ZevrCommTimeouts timeouts = {1, 2, 3, 4, 5};
    const pf::Handle com = open_path("COM1", 0);
    ASSERT_TRUE(pf::set_comm_timeouts(com, &timeouts));
    // The same answer on a COM port, a handle never opened and none: the
    // handle is not looked at.
    for (pf::Handle handle : {com, pf::Handle{0x7FF0}, pf::kInvalidHandle}) {
        zevr_test::NullPointerTargets targets;
        for (const zevr_test::NullPointerCase& c : zevr_test::null_pointer_cases(&targets)) {
            SCOPED_TRACE(c.what);
            EXPECT_FALSE(c.call(handle));
            EXPECT_EQ(pf::last_error(), zevr_test::kErrorInvalidParameter);
        }
        const zevr_test::NullPointerTargets untouched;
        EXPECT_EQ(targets.byte, untouched.byte);
        EXPECT_EQ(targets.count, untouched.count);
    }
    EXPECT_EQ(si::peer_queued(line), 1u);
    EXPECT_TRUE(si::peer_received(line).empty());
    const ZevrCommTimeouts kept = si::line_timeouts(line);
    EXPECT_EQ(memcmp(&timeouts, &kept, sizeof(timeouts)), 0);
}

TEST_F(StandIn, ResetStateKeepsTheDevicesAndClearsWhatTheyHold) {
    si::SerialLine* line = si::add_serial_port("COM1", 16);
    SimTool* tool = si::add_usb_tool(kUsbToolPath, 64, 2);
    si::add_port_library(false);
    pf::Handle com = open_path("COM1", 0);
    pf::Handle usb = open_path(kUsbToolPath);
    const uint8_t data[4] = {1, 2, 3, 4};
    uint32_t done = 0;
    ASSERT_TRUE(pf::write_file(com, data, 4, &done));
    si::peer_send(line, data, 4);
    uint8_t block[18] = {1, 0xC1, 4, 0, 0, 0, 3, 0, 0, 0, 0xF5, 1, 0, 0, 0, 0, 0, 0};
    uint32_t selector = 0;
    ASSERT_TRUE(pf::device_io_control(usb, si::kIoctlPipeWrite, &selector, 4, block, 18, &done));
    ASSERT_TRUE(pf::device_io_control(usb, si::kIoctlPipeWrite, &selector, 4, const_cast<uint8_t*>(data), 4, &done));
    ASSERT_EQ(tool->memory[6], 1);
    EXPECT_EQ(si::kernel_counts().openHandles, 2u);
    si::fail(Call::CreateFile, 5, si::kAlways);

    si::reset_state();
    EXPECT_EQ(si::kernel_counts().openHandles, 0u);
    EXPECT_EQ(si::open_count("COM1"), 0u);
    EXPECT_EQ(si::peer_queued(line), 0u);
    EXPECT_TRUE(si::peer_received(line).empty());
    EXPECT_EQ(tool->blocksReceived, 0u);
    EXPECT_EQ(tool->addressUnit, 2u);
    EXPECT_TRUE(std::all_of(tool->memory, tool->memory + 64, [](uint8_t b) { return b == 0; }));
    // The same devices open again (the fault is gone), and the library has its entry.
    pf::Handle again = open_path("COM1", 0);
    EXPECT_NE(again, pf::kInvalidHandle);
    pf::Handle module = pf::load_library(si::kPortLibraryFile);
    EXPECT_NE(pf::get_port_entry(module, si::kPortEntryName), nullptr);
    EXPECT_EQ(si::kernel_counts().libraryLoads, 1u);
}

TEST_F(StandIn, CountsOpenHandlesAndCallsOnHandlesThatAreNotOpen) {
    si::add_serial_port("COM1");
    pf::Handle com = open_path("COM1", 0);
    EXPECT_STREQ(si::handle_device_path(com), "COM1");
    EXPECT_EQ(si::kernel_counts().openHandles, 1u);
    EXPECT_EQ(si::kernel_counts().unknownHandleCalls, 0u);
    ASSERT_TRUE(pf::close_handle(com));
    EXPECT_EQ(si::handle_device_path(com), nullptr);
    uint8_t byte = 0;
    uint32_t done = 0;
    EXPECT_FALSE(pf::write_file(com, &byte, 1, &done));
    EXPECT_FALSE(pf::close_handle(com));
    EXPECT_FALSE(pf::free_library(si::kPortLibraryModule));
    const si::KernelCounts counts = si::kernel_counts();
    EXPECT_EQ(counts.openHandles, 0u);
    EXPECT_EQ(counts.unknownHandleCalls, 3u);
}

TEST_F(StandIn, VersionIsScriptableAndCanFail) {
    uint32_t id = 0, major = 0, minor = 0;
    ASSERT_TRUE(pf::get_version(&id, &major, &minor));
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 1u);
    si::set_version(1, 4, 10);
    ASSERT_TRUE(pf::get_version(&id, &major, &minor));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 10u);
    si::fail_version(1150);
    EXPECT_FALSE(pf::get_version(&id, &major, &minor));
    EXPECT_EQ(pf::last_error(), 1150u);
    EXPECT_FALSE(pf::get_version(&id, &major, &minor));
}

}  // namespace
}  // namespace standin_test
}  // namespace zevr
