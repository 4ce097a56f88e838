// The USB tool and port routes of the stand-in (usb_device.cpp,
// libraries.cpp): a tool's pipes, the reserved device, the port driver and the
// port access library with its one entry, each request reaching its model.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "device_paths.h"
#include "standin_fixture.h"

namespace zevr {
namespace standin_test {
namespace {

class StandInUsb : public StandIn {
protected:
    void SetUp() override {
        StandIn::SetUp();
        tool = si::add_usb_tool(kUsbToolPath, 32, 2);
        handle = open_path(kUsbToolPath);
        ASSERT_NE(handle, pf::kInvalidHandle);
    }
    bool pipe(uint32_t code, uint32_t selector, void* bytes, uint32_t size, uint32_t* returned) {
        return pf::device_io_control(handle, code, &selector, 4, bytes, size, returned);
    }
    SimTool* tool = nullptr;
    pf::Handle handle = pf::kInvalidHandle;
};

TEST_F(StandInUsb, SendBlockGoesThroughTheWritePipeAndAnswersOnTheStatusPipe) {
    // Command block: send, sequence 0xC1, 4 bytes to address 3 (byte 6).
    uint8_t block[18] = {1, 0xC1, 4, 0, 0, 0, 3, 0, 0, 0, 0xF5, 1, 0, 0, 0, 0, 0, 0};
    uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    uint8_t status[8];
    memset(status, 0xAA, sizeof(status));
    uint32_t returned = 0;
    ASSERT_TRUE(pipe(si::kIoctlPipeWrite, 0, block, 18, &returned));
    EXPECT_EQ(returned, 18u);
    ASSERT_TRUE(pipe(si::kIoctlPipeWrite, 0, data, 4, &returned));
    EXPECT_EQ(returned, 4u);
    ASSERT_TRUE(pipe(si::kIoctlPipeRead, 7, status, 8, &returned));
    EXPECT_EQ(returned, 8u);

    EXPECT_EQ(memcmp(tool->memory + 6, data, 4), 0);
    const uint8_t expected[8] = {1, 0xC1, SIM_TOOL_OK, 0, 4, 0, 0, 0};
    EXPECT_EQ(memcmp(status, expected, 8), 0);
    ASSERT_NE(sim_tool_recent_block(tool, 0), nullptr);
    EXPECT_EQ(memcmp(sim_tool_recent_block(tool, 0), block, 18), 0);
}

TEST_F(StandInUsb, ReadPipeRawLoopBackResetAndRefusals) {
    uint8_t raw[3] = {7, 8, 9};
    uint8_t back[8] = {};
    uint32_t returned = 0;
    ASSERT_TRUE(pipe(si::kIoctlPipeWrite, 0, raw, 3, &returned));
    ASSERT_TRUE(pipe(si::kIoctlPipeRead, 8, back, sizeof(back), &returned));
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(memcmp(back, raw, 3), 0);

    EXPECT_TRUE(pf::device_io_control(handle, si::kIoctlResetTransport, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(tool->resets, 1u);

    struct Refusal {
        uint32_t code;
        uint32_t selector;
        uint32_t error;
    };
    for (const Refusal& r :
         {Refusal{si::kIoctlPipeWrite, 8, si::kErrorInvalidParameter},
          Refusal{si::kIoctlPipeRead, 0, si::kErrorInvalidParameter},
          Refusal{0xA4122455u, 0, si::kErrorInvalidFunction}, Refusal{0xA4102400u, 0, si::kErrorInvalidFunction}}) {
        EXPECT_FALSE(pipe(r.code, r.selector, back, 1, &returned)) << std::hex << r.code;
        EXPECT_EQ(pf::last_error(), r.error) << std::hex << r.code;
    }
    EXPECT_EQ(tool->blocksReceived, 0u);

    // The tool's own scripted failure reaches the caller's last error.
    sim_tool_fail(tool, SIM_TOOL_OP_WRITE, 1, 31);
    EXPECT_FALSE(pipe(si::kIoctlPipeWrite, 0, raw, 3, &returned));
    EXPECT_EQ(pf::last_error(), 31u);
}

TEST_F(StandIn, ReservedUsbDeviceOpensAndClosesButRefusesEveryRequest) {
    si::add_reserved_usb("\\\\.\\usbqd-3");
    pf::Handle handle = open_path("\\\\.\\usbqd-3");
    ASSERT_NE(handle, pf::kInvalidHandle);
    uint32_t selector = 0, returned = 0;
    uint8_t byte = 0;
    for (uint32_t code : {si::kIoctlPipeWrite, si::kIoctlPipeRead, si::kIoctlResetTransport}) {
        EXPECT_FALSE(pf::device_io_control(handle, code, &selector, 4, &byte, 1, &returned));
        EXPECT_EQ(pf::last_error(), si::kErrorInvalidFunction);
    }
    EXPECT_TRUE(pf::close_handle(handle));
}

TEST_F(StandIn, PortLibraryLoadsByItsFileAndOffersOnlyItsEntry) {
    EXPECT_EQ(pf::load_library("LPTHELP.DLL"), 0u);
    EXPECT_EQ(pf::last_error(), si::kErrorModNotFound);

    si::add_port_library(false);
    pf::Handle module = pf::load_library("LPTHELP.DLL");
    ASSERT_NE(module, 0u);
    EXPECT_EQ(pf::get_port_entry(module, "QXW95DevIoControl"), nullptr);
    EXPECT_EQ(pf::last_error(), si::kErrorProcNotFound);
    EXPECT_TRUE(pf::free_library(module));

    si::add_port_library(true);
    module = pf::load_library("LPTHELP.DLL");
    ASSERT_NE(module, 0u);
    EXPECT_NE(pf::get_port_entry(module, "QXW95DevIoControl"), nullptr);
    EXPECT_EQ(pf::get_port_entry(module, "qxw95deviocontrol"), nullptr);
    EXPECT_EQ(pf::last_error(), si::kErrorProcNotFound);
    EXPECT_EQ(pf::load_library("lpthelp.dll"), 0u);
    EXPECT_EQ(pf::last_error(), si::kErrorModNotFound);

    EXPECT_TRUE(pf::free_library(module));
    EXPECT_FALSE(pf::free_library(module));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidHandle);
}

// The same request through the port driver device or the library's entry.
class StandInPortRoutes : public StandIn, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        StandIn::SetUp();
        if (library()) {
            port = si::add_port_library(true);
            module = pf::load_library("LPTHELP.DLL");
            entry = pf::get_port_entry(module, "QXW95DevIoControl");
            ASSERT_NE(entry, nullptr);
        } else {
            port = si::add_port_driver();
            handle = open_path("\\\\.\\LPTGATE0");
            ASSERT_NE(handle, pf::kInvalidHandle);
        }
    }
    bool library() const { return GetParam(); }
    Call call() const { return library() ? Call::PortEntry : Call::DeviceIoControl; }
    bool request(uint32_t code, void* buffer, uint32_t size) {
        uint32_t returned = 0;
        if (library()) return entry(code, buffer, size, buffer, size, &returned) != 0;
        return pf::device_io_control(handle, code, buffer, size, buffer, size, &returned);
    }
    SimPort* port = nullptr;
    pf::Handle handle = pf::kInvalidHandle;
    pf::Handle module = 0;
    pf::PortEntry entry = nullptr;
};

TEST_P(StandInPortRoutes, ByteRecordReachesThePortModelAndIsRecordedBeforeAndAfter) {
    ZevrPortByteRecord record = {1, 0xFFFFFFFFu, 0, 0x378, 0x41};
    si::record_clear();
    ASSERT_TRUE(request(SIM_PORT_BYTE, &record, sizeof(record)));
    EXPECT_EQ(port->io[0x378], 0x41);
    const uint32_t status = record.status;  // a packed field: compare a copy
    EXPECT_EQ(status, 0u);

    long at = si::record_find(call());
    ASSERT_GE(at, 0);
    si::CallEntry e = si::record_entry(static_cast<size_t>(at));
    EXPECT_EQ(e.code, SIM_PORT_BYTE);
    EXPECT_EQ(e.input, &record);
    EXPECT_EQ(e.output, &record);
    const uint8_t before[12] = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x78, 3, 0x41, 0};
    const uint8_t after[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0x78, 3, 0x41, 0};
    ASSERT_EQ(e.inputBeforeSize, 12u);
    ASSERT_EQ(e.bufferAfterSize, 12u);
    EXPECT_EQ(memcmp(e.inputBefore, before, 12), 0);
    EXPECT_EQ(memcmp(e.bufferAfter, after, 12), 0);

    // The model's own scripts answer through either route.
    SimPortScript refuse = {SIM_PORT_BYTE, 0, 1, 0, 5};
    ASSERT_TRUE(sim_port_script(port, &refuse));
    record.status = 0xFFFFFFFFu;
    ASSERT_TRUE(request(SIM_PORT_BYTE, &record, sizeof(record)));
    const uint32_t refused = record.status;
    EXPECT_EQ(refused, 5u);
    SimPortScript failure = {SIM_PORT_COMMAND, 0, 1, 31, 0};
    ASSERT_TRUE(sim_port_script(port, &failure));
    uint8_t command[10] = {};
    EXPECT_FALSE(request(SIM_PORT_COMMAND, command, sizeof(command)));
    EXPECT_EQ(pf::last_error(), 31u);
}

INSTANTIATE_TEST_SUITE_P(Routes, StandInPortRoutes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Library" : "Driver"; });

TEST_F(StandIn, PortDriverTakesTheClaimAndTheEntryFailsOnceTheLibraryIsFreed) {
    SimPort* driver = si::add_port_driver();
    pf::Handle handle = open_path("\\\\.\\LPTGATE0");
    uint32_t returned = 0;
    EXPECT_TRUE(pf::device_io_control(handle, SIM_PORT_CLAIM, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(driver->claims, 1u);

    SimPort* library = si::add_port_library(true);
    pf::Handle module = pf::load_library("LPTHELP.DLL");
    pf::PortEntry entry = pf::get_port_entry(module, "QXW95DevIoControl");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(pf::free_library(module));
    ZevrPortByteRecord record = {1, 0xFFFFFFFFu, 0, 0x378, 0x41};
    EXPECT_EQ(entry(SIM_PORT_BYTE, &record, 12, &record, 12, &returned), 0);
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidFunction);
    EXPECT_EQ(library->requests, 0u);
}

}  // namespace
}  // namespace standin_test
}  // namespace zevr
