// driver_open_test.cpp - opening and closing USB and port-driver channels on
// the devices of the test driver.
#include <functional>
#include <utility>

#include "driver_fixture.h"

namespace {

// The slot the next open would take: opened and closed again at once.
int32_t lowest_free_channel() {
    Channel probe("tovusb-1");
    return probe.number;
}

class DriverOpenTest : public DriverTest {
protected:
    // The tool whose log shows a control request sent on the channel, or -1.
    int tool_reached(int32_t channel) {
        uint8_t reply[8];
        int32_t length = 8;
        uint32_t error = 1;
        EXPECT_EQ(zevr().sendControl(channel, 0, nullptr, nullptr, reply, &length, &error), 0) << "error " << error;
        for (uint32_t tool = 0; tool < ZEVRSIM_TOOLS; ++tool) {
            if (tool_state(tool).blocksReceived != 0) return static_cast<int>(tool);
        }
        return -1;
    }
};

using PortDriverOpen = DriverTest;

}  // namespace

TEST_F(DriverOpenTest, UsbNamesReachTheirTools) {
    struct Case {
        const char* name;
        uint32_t tool;
    };
    const Case cases[] = {{"tovusb-0", ZEVRSIM_USBQA_0},
                          {"rixusb-0", ZEVRSIM_USBQA_0},
                          {"tovusb-3", ZEVRSIM_USBQA_0 + 3},
                          {"kalmusb-0", ZEVRSIM_USBQB_0},
                          {"nepusb-0", ZEVRSIM_USBQC_0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zevrsim_reset(control_), 0u);
        Channel channel(c.name);
        ASSERT_GE(channel.number, 0) << "error " << channel.error;
        EXPECT_EQ(tool_reached(channel.number), static_cast<int>(c.tool));
        EXPECT_EQ(channel.close(), 0);
    }
}

TEST_F(DriverOpenTest, OneDeviceIsHeldByOneChannel) {
    Channel tov("tovusb-0");
    ASSERT_GE(tov.number, 0) << "error " << tov.error;
    // The same device under its other name.
    uint32_t error = 1;
    EXPECT_EQ(zevr().open("rixusb-0", nullptr, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(error, 0u);

    // Other devices open beside it.
    Channel kalm("kalmusb-0");
    Channel nep("nepusb-0");
    Channel wex("wexusb-0");
    EXPECT_GE(kalm.number, 0) << "error " << kalm.error;
    EXPECT_GE(nep.number, 0) << "error " << nep.error;
    EXPECT_GE(wex.number, 0) << "error " << wex.error;

    const int32_t number = tov.number;
    EXPECT_EQ(tov.close(), 0);
    EXPECT_EQ(zevr().close(number, nullptr, &error), ZEVR_ERR_CHANNEL);
    Channel rix("rixusb-0");
    EXPECT_GE(rix.number, 0) << "error " << rix.error;
}

TEST_F(DriverOpenTest, MissingDeviceFailsAndLeavesTheSlotFree) {
    const int32_t free = lowest_free_channel();
    ASSERT_GE(free, 0);
    for (const char* name : {"tovusb-9", "kalmusb-1", "nepusb-2", "wexusb-4"}) {
        SCOPED_TRACE(name);
        uint32_t error = 0;
        EXPECT_EQ(zevr().open(name, nullptr, &error), ZEVR_ERR_OPEN);
        EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(lowest_free_channel(), free);
    }
}

TEST_F(DriverOpenTest, ReservedUsbChannelRefusesEverythingButClose) {
    Channel wex("wexusb-0");
    ASSERT_GE(wex.number, 0) << "error " << wex.error;
    const int32_t ch = wex.number;
    const ZevrDll& d = zevr();
    uint8_t buffer[64] = {};
    int32_t length = 8;
    uint32_t error = 0;
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"WriteCommand", [&] { return d.writeCommand(ch, nullptr, buffer, 4, &error); }},
        {"WriteData", [&] { return d.writeData(ch, nullptr, buffer, 4, &error); }},
        {"ReadData", [&] { return d.readData(ch, nullptr, buffer, 4, &error); }},
        {"ReadStatus", [&] { return d.readStatus(ch, nullptr, buffer, 8, &error); }},
        {"SendData", [&] { return d.sendData(ch, nullptr, buffer, 4, 0, 1, buffer, &length, &error); }},
        {"ReceiveData", [&] { return d.receiveData(ch, nullptr, buffer, 4, 0, 1, buffer, &length, &error); }},
        {"SendControl", [&] { return d.sendControl(ch, 0, nullptr, nullptr, buffer, &length, &error); }},
        {"Reset", [&] { return d.resetTransportChannel(ch, nullptr, &error); }},
        {"GetConfig", [&] { return d.getConfig(ch, nullptr, buffer, nullptr, &error); }},
        {"SetConfig", [&] { return d.setConfig(ch, nullptr, buffer, nullptr, &error); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        error = 0xDEAD;
        EXPECT_EQ(call.second(), ZEVR_ERR_NOT_OFFERED);
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(wex.close(), 0);
}

TEST_F(PortDriverOpen, ClaimsThePortOnceAndSharesOnRequest) {
    const uint32_t claimsBefore = port_state().claims;
    Channel port("tovparallel");
    ASSERT_GE(port.number, 0) << "error " << port.error;
    EXPECT_EQ(port_state().claims, claimsBefore + 1);

    // Without bit 0 of the options the port is busy.
    uint32_t error = 1;
    const uint8_t noShare = 0xFE;
    EXPECT_EQ(zevr().open("tovparallel", nullptr, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(zevr().open("tovparallel", &noShare, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(error, 0u);

    const uint8_t share = ZEVR_OPEN_SHARE;
    error = 1;
    EXPECT_EQ(zevr().open("tovparallel", &share, &error), port.number);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(port_state().claims, claimsBefore + 1) << "a shared open claims nothing";

    // The first close lets one holder go; the channel still works.
    EXPECT_EQ(zevr().close(port.number, nullptr, &error), 0);
    const uint16_t address = 0x378;
    uint8_t byte = 0x5A;
    EXPECT_EQ(zevr().writeData(port.number, &address, &byte, 1, &error), 1);
    const int32_t number = port.number;
    EXPECT_EQ(port.close(), 0);
    EXPECT_EQ(zevr().writeData(number, &address, &byte, 1, &error), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(zevr().close(number, nullptr, &error), ZEVR_ERR_CHANNEL);
}

TEST_F(PortDriverOpen, RefusedClaimFailsAndLeavesTheSlotFree) {
    const int32_t free = lowest_free_channel();
    ASSERT_GE(free, 0);
    ASSERT_EQ(zevrsim_fail_claim(control_, ERROR_BUSY), 0u);
    uint32_t error = 0;
    EXPECT_EQ(zevr().open("tovparallel", nullptr, &error), ZEVR_ERR_CLAIM);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_BUSY));
    EXPECT_EQ(lowest_free_channel(), free);

    ASSERT_EQ(zevrsim_port_clear_scripts(control_), 0u);
    Channel port("tovparallel");
    EXPECT_EQ(port.number, free) << "error " << port.error;
}
