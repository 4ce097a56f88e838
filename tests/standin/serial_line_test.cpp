// A COM port on the stand-in (serial_line.cpp): reads that take what the
// peer queued and never wait, writes, errors, escapes and purges, settings, and
// the rings in both directions.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "device_paths.h"
#include "standin_fixture.h"

namespace zevr {
namespace standin_test {
namespace {

class StandInSerial : public StandIn {
protected:
    void SetUp() override {
        StandIn::SetUp();
        line = si::add_serial_port("COM1", 256);
        handle = open_path("COM1", 0);
        ASSERT_NE(handle, pf::kInvalidHandle);
    }
    si::SerialLine* line = nullptr;
    pf::Handle handle = pf::kInvalidHandle;
};

TEST_F(StandInSerial, ReadsTakeWhatThePeerQueuedAndNeverWait) {
    uint8_t buffer[8] = {};
    uint32_t done = 99;
    EXPECT_TRUE(pf::read_file(handle, buffer, sizeof(buffer), &done));
    EXPECT_EQ(done, 0u);  // a read that timed out

    const uint8_t sent[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(si::peer_send(line, sent, sizeof(sent)), sizeof(sent));
    EXPECT_TRUE(pf::read_file(handle, buffer, 3, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(pf::read_file(handle, buffer, sizeof(buffer), &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(si::peer_queued(line), 0u);

    // The queue is bounded by the line's buffer.
    std::vector<uint8_t> flood(300, 0x55);
    EXPECT_EQ(si::peer_send(line, flood.data(), flood.size()), 256u);
}

TEST_F(StandInSerial, WritesReachThePeerAndCanBeShort) {
    const uint8_t data[] = {'a', 'b', 'c', 'd'};
    uint32_t done = 0;
    EXPECT_TRUE(pf::write_file(handle, data, 4, &done));
    EXPECT_EQ(done, 4u);
    si::short_writes(line, 1, 1);
    EXPECT_TRUE(pf::write_file(handle, data, 4, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_TRUE(pf::write_file(handle, data + 2, 2, &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(si::peer_received(line), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'a', 'c', 'd'}));
    EXPECT_TRUE(pf::write_file(handle, data, 0, &done));
    EXPECT_EQ(done, 0u);
}

TEST_F(StandInSerial, ClearCommErrorReportsAndClearsPendingErrors) {
    const uint8_t two[] = {9, 9};
    si::peer_send(line, two, 2);
    si::raise_line_errors(line, 0x8);  // CE_FRAME
    uint32_t errors = 77;
    ZevrComStat status;
    memset(&status, 0xEE, sizeof(status));
    EXPECT_TRUE(pf::clear_comm_error(handle, &errors, &status));
    EXPECT_EQ(errors, 0x8u);
    EXPECT_EQ(status.inQueue, 2u);
    EXPECT_EQ(status.flags, 0u);
    EXPECT_EQ(status.outQueue, 0u);
    EXPECT_TRUE(pf::clear_comm_error(handle, &errors, &status));
    EXPECT_EQ(errors, 0u);
    // The flags may be left out.
    si::raise_line_errors(line, 0x2);
    EXPECT_TRUE(pf::clear_comm_error(handle, nullptr, &status));
    EXPECT_TRUE(pf::clear_comm_error(handle, &errors, &status));
    EXPECT_EQ(errors, 0u);
}

TEST_F(StandInSerial, EscapesAndPurgesAreKeptAndRxClearDropsInput) {
    const uint8_t three[] = {1, 2, 3};
    si::peer_send(line, three, 3);
    EXPECT_TRUE(pf::escape_comm_function(handle, 5));  // SETDTR
    EXPECT_FALSE(pf::escape_comm_function(handle, 0));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidParameter);
    EXPECT_TRUE(pf::purge_comm(handle, 0x4));  // TX clear keeps the input
    EXPECT_EQ(si::peer_queued(line), 3u);
    EXPECT_TRUE(pf::purge_comm(handle, 0x8));
    EXPECT_EQ(si::peer_queued(line), 0u);
    EXPECT_FALSE(pf::purge_comm(handle, 0x10));
    EXPECT_EQ(si::escapes(line), (std::vector<uint32_t>{5}));
    EXPECT_EQ(si::purges(line), (std::vector<uint32_t>{0x4, 0x8}));
}

TEST_F(StandInSerial, SettingsAreStoredAndConfigNeedsRoomFor52Bytes) {
    ZevrCommTimeouts timeouts = {1, 2, 3, 4, 5};
    EXPECT_TRUE(pf::set_comm_timeouts(handle, &timeouts));
    ZevrCommTimeouts now = si::line_timeouts(line);
    EXPECT_EQ(memcmp(&now, &timeouts, sizeof(now)), 0);
    ZevrCommTimeouts read = {};
    EXPECT_TRUE(pf::get_comm_timeouts(handle, &read));
    EXPECT_EQ(memcmp(&read, &timeouts, sizeof(read)), 0);

    ZevrCommProp properties;
    EXPECT_TRUE(pf::get_comm_properties(handle, &properties));
    EXPECT_EQ(properties.packetLength, 64);

    ZevrCommConfig config;
    uint32_t size = 51;
    EXPECT_FALSE(pf::get_comm_config(handle, &config, &size));
    EXPECT_EQ(pf::last_error(), si::kErrorInsufficientBuffer);
    size = 52;
    EXPECT_TRUE(pf::get_comm_config(handle, &config, &size));
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(config.size, 52u);
    EXPECT_EQ(config.dcb.dcbLength, 28u);

    config.dcb.baudRate = 115200;
    EXPECT_TRUE(pf::set_comm_config(handle, &config, 52));
    EXPECT_EQ(si::line_config(line).dcb.baudRate, 115200u);
    si::set_reported_config_size(line, 40);
    size = 52;
    EXPECT_TRUE(pf::get_comm_config(handle, &config, &size));
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(config.dcb.baudRate, 115200u);

    // A device that is not a COM port has no line.
    si::add_usb_tool(kUsbToolPath, 16);
    pf::Handle usb = open_path(kUsbToolPath);
    EXPECT_FALSE(pf::get_comm_timeouts(usb, &read));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidFunction);
}

TEST_F(StandInSerial, RingsKeepOrderAcrossTheirEnd) {
    // 256 bytes each way: offsets that wrap the ring, and more than it holds.
    std::vector<uint8_t> bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    uint8_t out[256];
    uint32_t done = 0;
    EXPECT_EQ(si::peer_send(line, bytes.data(), 200), 200u);
    EXPECT_TRUE(pf::read_file(handle, out, 150, &done));
    EXPECT_EQ(si::peer_send(line, bytes.data() + 200, 250), 206u);  // 50 left + 206 = full
    EXPECT_TRUE(pf::read_file(handle, out, sizeof(out), &done));
    ASSERT_EQ(done, 256u);
    EXPECT_TRUE(std::equal(out, out + 256, bytes.begin() + 150));

    EXPECT_TRUE(pf::write_file(handle, bytes.data(), 100, &done));
    EXPECT_TRUE(pf::write_file(handle, bytes.data() + 100, 200, &done));  // wraps, drops the oldest 44
    EXPECT_EQ(si::peer_received(line), std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 300));
    EXPECT_TRUE(pf::write_file(handle, bytes.data(), 600, &done));  // longer than the ring
    EXPECT_EQ(si::peer_received(line), std::vector<uint8_t>(bytes.begin() + 344, bytes.end()));
}

}  // namespace
}  // namespace standin_test
}  // namespace zevr
