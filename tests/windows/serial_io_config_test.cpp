// serial_io_config_test.cpp - a serial channel on COM1 against its peer COM2
// (the two ends of one pty pair): raw bytes, line requests, framed calls and
// the configuration record.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "com_peer.h"
#include "zevr_dll.h"

namespace {

// What Wine answers for a line signal that a pty does not have.
constexpr uint32_t kPtyNoLineSignal = ERROR_NOT_SUPPORTED;
constexpr uint8_t kUntouched = 0xEE;

class SerialChannel : public ZevrTest {
protected:
    void SetUp() override {
        ZevrTest::SetUp();
        if (HasFatalFailure()) return;
        channel_ = std::make_unique<Channel>("serial-0");
        ASSERT_GE(ch(), 0) << "error " << channel_->error;
        peer_ = std::make_unique<ComPeer>("COM2");
        ASSERT_TRUE(peer_->is_open()) << "COM2 error " << GetLastError();
        set_read_timeout(300);
    }

    int32_t ch() const { return channel_->number; }
    ZevrSerialConfigRecord read_config() {
        ZevrSerialConfigRecord record = {};
        uint32_t error = 1;
        EXPECT_EQ(zevr().getConfig(ch(), nullptr, &record, nullptr, &error), 72) << error;
        return record;
    }
    // A fresh port waits for ever: every read here gives up after this long.
    void set_read_timeout(uint32_t milliseconds) {
        ZevrSerialConfigRecord record = read_config();
        record.timeouts = ZevrCommTimeouts{0, 0, milliseconds, 0, 1000};
        uint32_t error = 1;
        ASSERT_EQ(zevr().setConfig(ch(), nullptr, &record, nullptr, &error), 136) << error;
    }
    std::string read_data(uint32_t room) {
        std::string bytes(room, '\0');
        uint32_t error = 1;
        const int32_t got = zevr().readData(ch(), nullptr, &bytes[0], room, &error);
        EXPECT_GE(got, 0) << "error " << error;
        bytes.resize(got > 0 ? got : 0);
        return bytes;
    }
    // The peer's bytes, arrived and waiting in the channel's input queue.
    void peer_sends(std::string bytes) {
        ASSERT_TRUE(peer_->send(bytes));
        Sleep(200);
    }

    std::unique_ptr<Channel> channel_;
    std::unique_ptr<ComPeer> peer_;
};

}  // namespace

TEST_F(SerialChannel, RawCallsShareOneByteStreamEachWay) {
    const int32_t purge = ZEVR_SERIAL_PURGE;
    char command[] = "cmd";
    uint32_t error = 1;
    // A buffer is written whatever the request says.
    EXPECT_EQ(zevr().writeCommand(ch(), &purge, command, 3, &error), 3);
    char data[] = "data";
    EXPECT_EQ(zevr().writeData(ch(), nullptr, data, 4, &error), 4);
    EXPECT_EQ(zevr().writeData(ch(), nullptr, data, 0, &error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(peer_->receive(7), "cmddata");

    ASSERT_TRUE(peer_->send("status"));
    char status[6] = {};
    EXPECT_EQ(zevr().readStatus(ch(), nullptr, status, 6, &error), 6);
    EXPECT_EQ(std::string(status, 6), "status");
    // Fewer bytes than room: the read ends with what came when its time is up.
    ASSERT_TRUE(peer_->send("xy"));
    EXPECT_EQ(read_data(8), "xy");
    // Nothing at all: an empty read, not a failure.
    EXPECT_EQ(zevr().readStatus(ch(), nullptr, status, 6, &error), 0);
    EXPECT_EQ(error, 0u);
}

TEST_F(SerialChannel, CommandWithoutBufferIsALineRequest) {
    uint32_t error = 1;
    const int32_t purge = ZEVR_SERIAL_PURGE;
    peer_sends("junk");
    EXPECT_EQ(zevr().writeCommand(ch(), &purge, nullptr, PURGE_RXCLEAR, &error), 1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(read_data(4), "") << "the purge left input behind";

    const int32_t clearErrors = ZEVR_SERIAL_CLEAR_ERRORS;
    error = 1;
    EXPECT_EQ(zevr().writeCommand(ch(), &clearErrors, nullptr, 0, &error), 1);
    EXPECT_EQ(error, 0u) << "a clean line has no error flags";

    const int32_t escape = ZEVR_SERIAL_ESCAPE;
    EXPECT_EQ(zevr().writeCommand(ch(), &escape, nullptr, CLRBREAK, &error), 1);
    EXPECT_EQ(zevr().writeCommand(ch(), &escape, nullptr, SETDTR, &error), ZEVR_ERR_COMMAND_WRITE);
    EXPECT_EQ(error, kPtyNoLineSignal);

    // No request to make: the thread's last error is all there is to report.
    const int32_t unknown = 3;
    SetLastError(1234);
    EXPECT_EQ(zevr().writeCommand(ch(), &unknown, nullptr, 0, &error), ZEVR_ERR_COMMAND_WRITE);
    EXPECT_EQ(error, 1234u);
    SetLastError(4321);
    EXPECT_EQ(zevr().writeCommand(ch(), nullptr, nullptr, 0, &error), ZEVR_ERR_COMMAND_WRITE);
    EXPECT_EQ(error, 4321u);
}

TEST_F(SerialChannel, ControlRequestsDriveTheLine) {
    uint32_t error = 1;
    const uint32_t purgeFlags = PURGE_RXCLEAR;
    peer_sends("junk");
    EXPECT_EQ(zevr().sendControl(ch(), ZEVR_SERIAL_PURGE, &purgeFlags, nullptr, nullptr, nullptr, &error), 0);
    EXPECT_EQ(read_data(4), "");

    // The line-status record tells of the bytes waiting; they stay there.
    peer_sends("abc");
    ZevrComStat lineStatus;
    std::memset(&lineStatus, kUntouched, sizeof lineStatus);
    int32_t replyLength = 20;
    error = 1;
    EXPECT_EQ(zevr().sendControl(ch(), ZEVR_SERIAL_CLEAR_ERRORS, nullptr, nullptr, &lineStatus, &replyLength, &error),
              0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(lineStatus.inQueue, 3u);
    EXPECT_EQ(lineStatus.outQueue, 0u);
    EXPECT_EQ(replyLength, 20) << "the reply length is not changed";
    // Eight bytes asked for, eight copied: the flags and the input count.
    ZevrComStat part;
    std::memset(&part, kUntouched, sizeof part);
    replyLength = 8;
    EXPECT_EQ(zevr().sendControl(ch(), ZEVR_SERIAL_CLEAR_ERRORS, nullptr, nullptr, &part, &replyLength, &error), 0);
    EXPECT_EQ(part.inQueue, 3u);
    EXPECT_EQ(part.outQueue, 0xEEEEEEEEu);
    EXPECT_EQ(read_data(3), "abc");

    const uint32_t clearBreak = CLRBREAK, setDtr = SETDTR;
    EXPECT_EQ(zevr().sendControl(ch(), ZEVR_SERIAL_ESCAPE, &clearBreak, nullptr, nullptr, nullptr, &error), 0);
    EXPECT_EQ(zevr().sendControl(ch(), ZEVR_SERIAL_ESCAPE, &setDtr, nullptr, nullptr, nullptr, &error),
              ZEVR_ERR_COMMAND_WRITE);
    EXPECT_EQ(error, kPtyNoLineSignal);
    EXPECT_EQ(zevr().sendControl(ch(), 3, nullptr, nullptr, nullptr, nullptr, &error), ZEVR_ERR_NOT_OFFERED);
    EXPECT_EQ(zevr().resetTransportChannel(ch(), nullptr, &error), ZEVR_ERR_NAME_OR_KIND);
}

// Only the escape and the purge take a value: the other requests leave an
// unreadable one alone instead of faulting on it.
TEST_F(SerialChannel, RequestsWithoutAValueNeverReadIt) {
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(page, nullptr) << "error " << GetLastError();
    const uint32_t* unreadable = static_cast<const uint32_t*>(page);
    uint32_t error = 1;
    EXPECT_EQ(zevr().sendControl(ch(), ZEVR_SERIAL_CLEAR_ERRORS, unreadable, nullptr, nullptr, nullptr, &error), 0);
    EXPECT_EQ(zevr().sendControl(ch(), 3, unreadable, nullptr, nullptr, nullptr, &error), ZEVR_ERR_NOT_OFFERED);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zevr().sendControl(ch(), -7, unreadable, nullptr, nullptr, nullptr, &error), ZEVR_ERR_NOT_OFFERED);
    VirtualFree(page, 0, MEM_RELEASE);
}

TEST_F(SerialChannel, FramedCallsMoveTheWholeBlockRaw) {
    std::string block(1000, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    uint8_t status[8];
    std::memset(status, kUntouched, sizeof status);
    int32_t statusLength = 8;
    uint32_t error = 1;
    EXPECT_EQ(zevr().sendData(ch(), nullptr, &block[0], 1000, 0x1234, 2, status, &statusLength, &error), 1000);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(statusLength, 0) << "a serial line has no status record";
    EXPECT_EQ(status[0], kUntouched);
    EXPECT_EQ(peer_->receive(1000), block) << "no command block, no framing";

    ASSERT_TRUE(peer_->send(block.substr(0, 600)));
    std::string back(600, '\0');
    statusLength = 8;
    EXPECT_EQ(zevr().receiveData(ch(), nullptr, &back[0], 600, 0, 1, status, &statusLength, &error), 600);
    EXPECT_EQ(back, block.substr(0, 600));
    EXPECT_EQ(statusLength, 0);
    EXPECT_EQ(status[0], kUntouched);
}

TEST_F(SerialChannel, ConfigurationRecordHoldsThePortsOwnStructures) {
    ZevrSerialConfigRecord record;
    std::memset(&record, kUntouched, sizeof record);
    uint32_t error = 1;
    EXPECT_EQ(zevr().getConfig(ch(), nullptr, &record, nullptr, &error), 72);
    EXPECT_EQ(record.timeouts.readTotalTimeoutConstant, 300u);
    EXPECT_EQ(record.config.dcb.dcbLength, 28u);
    // The properties are filled too, though not counted: the port's own.
    HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "Wine opens a port twice; error " << GetLastError();
    COMMPROP properties;
    std::memset(&properties, 0, sizeof properties);
    EXPECT_TRUE(GetCommProperties(port, &properties));
    CloseHandle(port);
    EXPECT_EQ(std::memcmp(&record.properties, &properties, sizeof properties), 0);

    // Bytes 72 on are never written back.
    std::memset(&record.properties, 0x5A, sizeof record.properties);
    EXPECT_EQ(zevr().setConfig(ch(), nullptr, &record, nullptr, &error), 136);
    EXPECT_EQ(error, 0u);
}

// The time-outs written are the ones the next read waits by. A busy machine
// only makes a read slower, never shorter than its time-out: the long read is
// held to most of its time-out, and the short one, the fastest of three, to
// less than half the long one.
TEST_F(SerialChannel, WrittenReadTimeoutRulesTheNextRead) {
    auto empty_read_ms = [this] {
        const DWORD start = GetTickCount();
        EXPECT_EQ(read_data(4), "");
        return GetTickCount() - start;
    };
    set_read_timeout(800);
    const DWORD slow = empty_read_ms();
    EXPECT_GE(slow, 700u);
    set_read_timeout(50);
    DWORD fast = empty_read_ms();
    for (int i = 0; i < 2; ++i) fast = std::min(fast, empty_read_ms());
    EXPECT_LT(fast, slow / 2);
}

TEST_F(SerialChannel, FailedConfigurationWriteKeepsTheTimeoutsApplied) {
    ZevrSerialConfigRecord record = read_config();
    const uint8_t byteSize = record.config.dcb.byteSize;
    record.timeouts.readTotalTimeoutConstant = 777;
    record.config.dcb.byteSize = 9;  // no such character size
    uint32_t error = 0;
    EXPECT_EQ(zevr().setConfig(ch(), nullptr, &record, nullptr, &error), ZEVR_ERR_CONFIG_WRITE);
    EXPECT_NE(error, 0u);

    const ZevrSerialConfigRecord now = read_config();
    EXPECT_EQ(now.timeouts.readTotalTimeoutConstant, 777u);
    EXPECT_EQ(now.config.dcb.byteSize, byteSize);
}
