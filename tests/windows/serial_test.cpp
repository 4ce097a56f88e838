// serial_test.cpp - serial channels on real (Wine) COM ports.
#include <string>

#include "com_peer.h"
#include "zevr_dll.h"

namespace {

struct PortCase {
    const char* name;  // connection name
    const char* port;  // the port it must open
    const char* peer;  // the other end of that port's pair
};

class SerialPortTest : public ZevrTest, public ::testing::WithParamInterface<PortCase> {};

// Gives the channel's reads a time limit through its configuration record:
// a fresh port waits for ever.
void limit_reads(int32_t channel, uint32_t milliseconds) {
    ZevrSerialConfigRecord record = {};
    uint32_t error = 1;
    // 20 + the 52 bytes of COMMCONFIG that the system stored.
    ASSERT_EQ(zevr().getConfig(channel, nullptr, &record, nullptr, &error), 72) << error;
    record.timeouts.readIntervalTimeout = 0;
    record.timeouts.readTotalTimeoutMultiplier = 0;
    record.timeouts.readTotalTimeoutConstant = milliseconds;
    ASSERT_EQ(zevr().setConfig(channel, nullptr, &record, nullptr, &error), 136) << error;
}

}  // namespace

// The bytes travel both ways between the channel and the peer, so the channel
// holds the port the name stands for (COM1, and \\.\COM10 from unit 9 on).
TEST_P(SerialPortTest, ChannelOpensThePortOfItsName) {
    const PortCase& c = GetParam();
    SCOPED_TRACE(std::string(c.name) + " on " + c.port);
    Channel channel(c.name);
    ASSERT_GE(channel.number, 0) << "error " << channel.error;
    ComPeer peer(c.peer);
    ASSERT_TRUE(peer.is_open()) << c.peer << " error " << GetLastError();
    limit_reads(channel.number, 500);
    if (HasFatalFailure()) return;

    uint32_t error = 1;
    EXPECT_EQ(zevr().writeData(channel.number, nullptr, "ping", 4, &error), 4);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(peer.receive(4), "ping");

    char reply[4] = {};
    // Nothing sent yet: the read ends empty when its time is up.
    EXPECT_EQ(zevr().readData(channel.number, nullptr, reply, 4, &error), 0);
    ASSERT_TRUE(peer.send("pong"));
    EXPECT_EQ(zevr().readData(channel.number, nullptr, reply, 4, &error), 4);
    EXPECT_EQ(std::string(reply, 4), "pong");
}

INSTANTIATE_TEST_SUITE_P(Ports, SerialPortTest,
                         ::testing::Values(PortCase{"serial-0", "COM1", "COM2"},
                                           PortCase{"serial-9", "\\\\.\\COM10", "\\\\.\\COM11"}));

TEST_F(ZevrTest, SerialPortIsHeldByOneChannel) {
    Channel first("serial-0");
    ASSERT_GE(first.number, 0) << "error " << first.error;
    // Wine would let the port open twice: the library's own check refuses it.
    uint32_t error = 1;
    const uint8_t share = ZEVR_OPEN_SHARE;
    EXPECT_EQ(zevr().open("serial-0", &share, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(error, 0u);

    const int32_t number = first.number;
    EXPECT_EQ(first.close(), 0);
    EXPECT_EQ(zevr().close(number, nullptr, &error), ZEVR_ERR_CHANNEL);

    Channel again("serial-0");
    EXPECT_GE(again.number, 0) << "error " << again.error;
}
