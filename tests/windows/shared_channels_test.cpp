// shared_channels_test.cpp - what the shared table cannot do to this
// process's channels: a sharing open racing the last close of the port
// channel, and slots rewritten by a stray writer of the region.
#include <atomic>
#include <cstdio>
#include <thread>

#include "com_peer.h"
#include "driver_fixture.h"
#include "racer_wait.h"
#include "shared_table_view.h"

namespace {

constexpr uint32_t kNoSuchProcess = 0x7FFFFFF0u;

DWORD handle_count() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

class SharedChannels : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(table_.ok()) << "the library's region is not there, error " << GetLastError();
    }
    // Every channel answers close with -1, and every slot is free with no count.
    void expect_nothing_open() {
        for (int32_t channel = 0; channel < ZEVR_CHANNEL_COUNT; ++channel) {
            EXPECT_EQ(zevr().close(channel, nullptr, nullptr), ZEVR_ERR_CHANNEL) << "channel " << channel;
            EXPECT_EQ(SharedTableView::kind(table_.claim(channel)), SharedTableView::kFreeKind)
                << "channel " << channel;
            EXPECT_EQ(table_.share_count(channel), 0u) << "channel " << channel;
        }
    }
    // COM1 opens, and after its close opens again.
    void expect_com1_opens() {
        for (int round = 0; round < 2; ++round) {
            Channel com1("serial-0");
            ASSERT_GE(com1.number, 0) << "error " << com1.error;
            EXPECT_EQ(com1.close(), 0);
        }
    }

    const SharedTableView table_;
};

}  // namespace

// Two threads of one process: one shares the port channel while the other
// closes its last holder. The sharer gets an open channel or is refused.
TEST_F(SharedChannels, SharingOpenRacingTheLastClose) {
    const uint8_t share = ZEVR_OPEN_SHARE;
    const DWORD handlesBefore = handle_count();
    int refusals = 0;
    constexpr int kRounds = 500;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int32_t channel = zevr().open("tovparallel", nullptr, nullptr);
        ASSERT_GE(channel, 0);
        std::atomic<bool> ready{false}, go{false};
        int32_t sharer = 0;
        std::thread sharing([&] {
            ready = true;
            racer_wait_until([&] { return go.load(); });
            sharer = zevr().open("tovparallel", &share, nullptr);
        });
        racer_wait_until([&] { return ready.load(); });
        go = true;
        const int32_t closed = zevr().close(channel, nullptr, nullptr);
        sharing.join();
        ASSERT_EQ(closed, 0);
        if (sharer == ZEVR_ERR_BUSY) {
            ++refusals;
            continue;
        }
        ASSERT_GE(sharer, 0);
        // Still open for the sharer: a request goes through.
        uint8_t command[8] = {};
        EXPECT_EQ(zevr().writeCommand(sharer, nullptr, command, sizeof command, nullptr), 8);
        ASSERT_EQ(zevr().close(sharer, nullptr, nullptr), 0);
    }
    expect_nothing_open();
    EXPECT_EQ(handle_count(), handlesBefore) << "device handles were left open";
    expect_com1_opens();
    std::printf("[ figures  ] %d races of a sharing open and the last close: %d refused\n", kRounds, refusals);
}

// The region names another owner for this process's serial channel: the
// channel stays this process's, and its number keeps reaching COM1.
TEST_F(SharedChannels, RewrittenSlotsNeverTakeThisProcesssChannels) {
    ComPeer peer("COM2");
    ASSERT_TRUE(peer.is_open()) << "COM2 error " << GetLastError();
    Channel serial("serial-0");
    ASSERT_GE(serial.number, 0) << "error " << serial.error;
    table_.write_claim(serial.number, SharedTableView::make(SharedTableView::kSerialKind, kNoSuchProcess));
    table_.write_share_count(serial.number, 0xFFFFFFF0u);

    Channel usb("tovusb-0");
    ASSERT_GE(usb.number, 0) << "error " << usb.error;
    EXPECT_NE(usb.number, serial.number) << "the held channel number was taken";
    EXPECT_EQ(table_.share_count(usb.number), 0u);
    EXPECT_EQ(zevr().writeData(serial.number, nullptr, "ping", 4, nullptr), 4);
    EXPECT_EQ(peer.receive(4), "ping");
    uint8_t reply[8] = {};
    int32_t length = 8;
    EXPECT_EQ(zevr().sendControl(usb.number, 0, nullptr, nullptr, reply, &length, nullptr), 0);
    EXPECT_EQ(reply[0], ZEVR_BLOCK_CONTROL);

    // Its close releases COM1, however the region counts holders.
    EXPECT_EQ(serial.close(), 0);
    EXPECT_EQ(usb.close(), 0);
    expect_com1_opens();
}
