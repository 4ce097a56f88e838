// usb_transfer_test.cpp - USB channels through the test driver's tools: framed
// blocks, control requests, transport reset, raw pipes, the USB time-out, and
// failures of the driver reaching the caller.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"

namespace {

constexpr uint32_t kTool = ZEVRSIM_USBQA_0;  // behind tovusb-0
constexpr uint32_t kToolMemory = ZEVRSIM_DEFAULT_MEMORY_USBQA_0;
constexpr uint32_t kDefaultTimeoutMs = 5000;
constexpr uint8_t kUntouched = 0xEE;

uint8_t next_sequence(uint8_t sequence, uint32_t steps) {
    return static_cast<uint8_t>(0xC0 | ((sequence + steps) & 0x3F));
}

std::vector<uint8_t> block_bytes(const LoggedBlock& block) {
    return std::vector<uint8_t>(block.bytes, block.bytes + ZEVRSIM_BLOCK_SIZE);
}

std::vector<uint8_t> expected_block(uint8_t type, uint8_t sequence, uint32_t length, uint32_t address,
                                    uint32_t timeoutField) {
    std::vector<uint8_t> bytes(ZEVRSIM_BLOCK_SIZE, 0);
    bytes[0] = type;
    bytes[1] = sequence;
    std::memcpy(&bytes[2], &length, 4);
    std::memcpy(&bytes[6], &address, 4);
    std::memcpy(&bytes[10], &timeoutField, 4);
    return bytes;
}

uint32_t status_moved(const uint8_t* status) {
    uint32_t moved;
    std::memcpy(&moved, status + 4, sizeof moved);
    return moved;
}

class UsbTransferTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;
        channel_.reset(new Channel("tovusb-0"));
        ASSERT_GE(ch(), 0) << "error " << channel_->error;
        // Another test may have changed the one time-out of the system.
        set_timeout(kDefaultTimeoutMs);
    }
    void TearDown() override {
        if (channel_ && ch() >= 0) set_timeout(kDefaultTimeoutMs);
    }

    int32_t ch() const { return channel_->number; }
    void set_timeout(uint32_t milliseconds) {
        ZevrUsbTimeoutRecord record = {milliseconds};
        uint32_t error = 1;
        EXPECT_EQ(zevr().setConfig(ch(), nullptr, &record, nullptr, &error), 4) << error;
    }
    // The sequence byte of a control request sent now.
    uint8_t control_sequence() {
        uint8_t reply[8] = {};
        int32_t length = 8;
        EXPECT_EQ(zevr().sendControl(ch(), 0, nullptr, nullptr, reply, &length, nullptr), 0);
        return reply[1];
    }

    std::unique_ptr<Channel> channel_;
};

// The chunks of one framed transfer as the tool must have seen them: full
// chunks of whole units, consecutive sequence bytes, the address moving by
// the units of each chunk, the default time-out (5000 ms) in every block.
void expect_chunk_blocks(const std::vector<LoggedBlock>& logged, uint8_t type, uint8_t firstSequence, uint32_t length,
                         uint32_t address, uint32_t unit) {
    const uint32_t maxChunk = 65534 - 65534 % unit;
    uint32_t left = length;
    uint32_t at = address;
    for (size_t i = 0; i < logged.size(); ++i) {
        const uint32_t chunk = std::min(left, maxChunk);
        const auto expected =
            expected_block(type, next_sequence(firstSequence, uint32_t(i)), chunk, at, kDefaultTimeoutMs / 10 + 1);
        if (block_bytes(logged[i]) != expected) {
            ADD_FAILURE() << "block " << i << " of " << logged.size() << " differs";
            return;
        }
        at += chunk / unit;
        left -= chunk;
    }
    EXPECT_EQ(left, 0u) << "the blocks do not cover the whole block";
}

class UsbBlockTest : public UsbTransferTest, public ::testing::WithParamInterface<uint32_t> {};

}  // namespace

// A few MiB, an odd length that ends inside a unit, through memory and back.
TEST_P(UsbBlockTest, BlockReachesTheToolAndComesBackUnchanged) {
    const uint32_t unit = GetParam();
    ASSERT_EQ(zevrsim_configure_tool(control_, kTool, kToolMemory, unit), 0u);
    const uint32_t length = 2u * 1024u * 1024u + 1001u;
    const uint32_t address = 0x1234;
    const uint32_t maxChunk = 65534 - 65534 % unit;
    const uint32_t chunks = (length + maxChunk - 1) / maxChunk;
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 131u + (i >> 16));

    const uint8_t before = control_sequence();
    uint8_t status[8];
    int32_t statusLength = 8;
    uint32_t error = 1;
    EXPECT_EQ(zevr().sendData(ch(), nullptr, data.data(), length, address, unit, status, &statusLength, &error),
              static_cast<int32_t>(length));
    EXPECT_EQ(error, 0u);

    std::vector<LoggedBlock> sent = blocks(kTool);
    ASSERT_EQ(sent.size(), chunks + 1);
    sent.erase(sent.begin());  // the control request
    expect_chunk_blocks(sent, ZEVR_BLOCK_SEND, next_sequence(before, 1), length, address, unit);
    // The status of the last chunk.
    EXPECT_EQ(statusLength, 8);
    EXPECT_EQ(status[0], ZEVR_BLOCK_SEND);
    EXPECT_EQ(status[1], sent.back().sequence());
    EXPECT_EQ(status[2], 0) << "the tool found fault with the chunk";
    EXPECT_EQ(status_moved(status), length - (chunks - 1) * maxChunk);

    // Target address A is memory byte A * unit.
    std::vector<uint8_t> memory(length);
    ASSERT_EQ(zevrsim_read_memory(control_, kTool, address * unit, memory.data(), length), 0u);
    EXPECT_TRUE(memory == data) << "the tool's memory differs from what was sent";

    std::vector<uint8_t> back(length, kUntouched);
    EXPECT_EQ(zevr().receiveData(ch(), nullptr, back.data(), length, address, unit, status, &statusLength, &error),
              static_cast<int32_t>(length));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(back == data) << "the block came back changed";

    EXPECT_EQ(tool_state(kTool).blocksReceived, 2 * chunks + 1);
    std::vector<LoggedBlock> received = blocks(kTool);
    received.erase(received.begin(), received.end() - chunks);
    // The sequence runs on from the send, wrapping past 0xFF on the way.
    expect_chunk_blocks(received, ZEVR_BLOCK_RECEIVE, next_sequence(before, chunks + 1), length, address, unit);
}

INSTANTIATE_TEST_SUITE_P(Units, UsbBlockTest, ::testing::Values(1u, 2u, 4u));

TEST_F(UsbTransferTest, ControlRequestSendsItsBlockAndCopiesTheStatus) {
    uint8_t reply[8];
    std::memset(reply, kUntouched, sizeof reply);
    int32_t length = 8;
    uint32_t error = 1;
    EXPECT_EQ(zevr().sendControl(ch(), 0, nullptr, nullptr, reply, &length, &error), 0);
    EXPECT_EQ(error, 0u);
    std::vector<LoggedBlock> sent = blocks(kTool);
    ASSERT_EQ(sent.size(), 1u);
    const uint8_t sequence = sent[0].sequence();
    EXPECT_EQ(sequence & 0xC0, 0xC0);
    EXPECT_EQ(block_bytes(sent[0]), expected_block(ZEVR_BLOCK_CONTROL, sequence, 0, 0, 0));
    const uint8_t status[8] = {ZEVR_BLOCK_CONTROL, sequence, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 8), std::vector<uint8_t>(status, status + 8));
    EXPECT_EQ(length, 8);

    // Three bytes asked for, three copied; the next block takes the next number.
    std::memset(reply, kUntouched, sizeof reply);
    length = 3;
    EXPECT_EQ(zevr().sendControl(ch(), 0, nullptr, nullptr, reply, &length, &error), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(reply[1], next_sequence(sequence, 1));
    EXPECT_EQ(reply[3], kUntouched);

    // A USB tool knows no other request.
    EXPECT_EQ(zevr().sendControl(ch(), 1, nullptr, nullptr, reply, &length, &error), ZEVR_ERR_NOT_OFFERED);
    EXPECT_EQ(tool_state(kTool).blocksReceived, 2u);
}

TEST_F(UsbTransferTest, ResetReachesTheDriverWithoutABlock) {
    uint32_t error = 1;
    EXPECT_EQ(zevr().resetTransportChannel(ch(), nullptr, &error), 0);
    EXPECT_EQ(error, 0u);
    const ZevrsimToolState state = tool_state(kTool);
    EXPECT_EQ(state.resets, 1u);
    EXPECT_EQ(state.blocksReceived, 0u);

    ASSERT_EQ(zevrsim_fail(control_, kTool, ZEVRSIM_OP_RESET, 1, ERROR_ACCESS_DENIED), 0u);
    EXPECT_EQ(zevr().resetTransportChannel(ch(), nullptr, &error), ZEVR_ERR_RESET);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(tool_state(kTool).resets, 1u);
}

TEST_F(UsbTransferTest, RawPipesLoopBackThroughTheTool) {
    // Sent from writable storage: Wine refuses a pipe write from read-only memory.
    char command[] = "hello";
    uint32_t error = 1;
    EXPECT_EQ(zevr().writeCommand(ch(), nullptr, command, 5, &error), 5);
    char back[16] = {};
    EXPECT_EQ(zevr().readData(ch(), nullptr, back, sizeof back, &error), 5);
    EXPECT_EQ(std::string(back, 5), "hello");
    EXPECT_EQ(error, 0u);

    // The command write reports the driver's count, the data write its own length.
    std::vector<uint8_t> bytes(100, 0x77);
    ASSERT_EQ(zevrsim_short(control_, kTool, ZEVRSIM_OP_WRITE, 2, 10), 0u);
    EXPECT_EQ(zevr().writeCommand(ch(), nullptr, bytes.data(), 100, &error), 10);
    EXPECT_EQ(zevr().writeData(ch(), nullptr, bytes.data(), 100, &error), 100);
    EXPECT_EQ(zevr().writeData(ch(), nullptr, bytes.data(), 0, &error), 0);

    // No block pending: the tool says so in a whole status record.
    uint8_t status[8] = {};
    EXPECT_EQ(zevr().readStatus(ch(), nullptr, status, 8, &error), 8);
    EXPECT_EQ(status[0], 0xFF);
    EXPECT_EQ(status[2], 3);

    EXPECT_EQ(zevr().readData(ch(), nullptr, nullptr, 4, &error), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(error, static_cast<uint32_t>(ch()));
    EXPECT_EQ(tool_state(kTool).blocksReceived, 0u) << "raw bytes are no command block";
}

TEST_F(UsbTransferTest, PipeFailureReachesTheCallerWithItsError) {
    struct Case {
        const char* what;
        uint32_t op;
        std::function<int32_t(void*, uint32_t*)> call;
        int32_t result;
    };
    const int32_t c = ch();
    const ZevrDll& d = zevr();
    const Case cases[] = {
        {"WriteCommand", ZEVRSIM_OP_WRITE, [&](void* b, uint32_t* e) { return d.writeCommand(c, nullptr, b, 4, e); },
         ZEVR_ERR_COMMAND_WRITE},
        {"WriteData", ZEVRSIM_OP_WRITE, [&](void* b, uint32_t* e) { return d.writeData(c, nullptr, b, 4, e); },
         ZEVR_ERR_DATA_WRITE},
        {"ReadData", ZEVRSIM_OP_READ, [&](void* b, uint32_t* e) { return d.readData(c, nullptr, b, 4, e); },
         ZEVR_ERR_DATA_READ},
        {"ReadStatus", ZEVRSIM_OP_STATUS, [&](void* b, uint32_t* e) { return d.readStatus(c, nullptr, b, 8, e); },
         ZEVR_ERR_STATUS_READ},
    };
    uint8_t buffer[8] = {1, 2, 3, 4};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(zevrsim_fail(control_, kTool, k.op, 1, ERROR_SEM_TIMEOUT), 0u);
        uint32_t error = 0;
        EXPECT_EQ(k.call(buffer, &error), k.result);
        EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
        // Nothing is left broken: the next call goes through.
        EXPECT_GE(k.call(buffer, &error), 0);
        EXPECT_EQ(error, 0u);
    }
}

TEST_F(UsbTransferTest, FailedCommandBlockEndsTheTransferBeforeAnyData) {
    const uint8_t before = control_sequence();
    ASSERT_EQ(zevrsim_fail(control_, kTool, ZEVRSIM_OP_WRITE, 1, ERROR_SEM_TIMEOUT), 0u);
    std::vector<uint8_t> data(100000, 0x42);
    uint8_t status[8];
    std::memset(status, kUntouched, sizeof status);
    int32_t statusLength = 5;
    uint32_t error = 0;
    EXPECT_EQ(zevr().sendData(ch(), nullptr, data.data(), 100000, 0, 1, status, &statusLength, &error),
              ZEVR_ERR_COMMAND_WRITE);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(statusLength, 5);
    EXPECT_EQ(status[0], kUntouched);
    EXPECT_EQ(tool_state(kTool).blocksReceived, 1u) << "only the control request arrived";
    // The failed block still took its sequence number.
    EXPECT_EQ(control_sequence(), next_sequence(before, 2));
}

// Wine refuses a pipe write from read-only memory (error 1784) before the
// driver sees it: a block whose second chunk lies in a read-only page fails
// that chunk's data write, with the chunk already announced.
TEST_F(UsbTransferTest, FailedDataWriteOfTheSecondChunkStillReadsItsStatus) {
    const uint32_t page = 0x10000;  // a chunk's end falls on this boundary
    uint8_t* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    uint8_t* block = base + (page - 65534);  // chunk 2 starts at base + page
    const uint32_t length = 2 * 65534 + 100;
    for (uint32_t i = 0; i < length; ++i) block[i] = static_cast<uint8_t>(i % 251);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(base + page, 2 * page, PAGE_READONLY, &old));

    const uint8_t before = control_sequence();
    uint8_t status[8] = {};
    int32_t statusLength = 8;
    uint32_t error = 1;
    EXPECT_EQ(zevr().sendData(ch(), nullptr, block, length, 0x100, 1, status, &statusLength, &error),
              ZEVR_ERR_DATA_WRITE);
    EXPECT_EQ(error, 0u) << "the status read after the failure succeeded";
    const std::vector<LoggedBlock> sent = blocks(kTool);
    ASSERT_EQ(sent.size(), 3u) << "the control request and two chunks, the third never announced";
    EXPECT_EQ(statusLength, 8);
    EXPECT_EQ(status[1], sent[2].sequence());
    EXPECT_EQ(status[2], 2) << "the tool saw the second chunk's data phase cut short";
    EXPECT_EQ(control_sequence(), next_sequence(before, 3));

    std::vector<uint8_t> memory(65534);
    ASSERT_EQ(zevrsim_read_memory(control_, kTool, 0x100, memory.data(), 65534), 0u);
    EXPECT_EQ(std::memcmp(memory.data(), block, 65534), 0) << "the first chunk arrived";
    VirtualFree(base, 0, MEM_RELEASE);
}

TEST_F(UsbTransferTest, FailedDataReadStillReadsThatChunksStatus) {
    ASSERT_EQ(zevrsim_fail(control_, kTool, ZEVRSIM_OP_READ, 1, ERROR_IO_DEVICE), 0u);
    std::vector<uint8_t> back(70000, kUntouched);  // two chunks
    uint8_t status[8] = {};
    int32_t statusLength = 8;
    uint32_t error = 1;
    EXPECT_EQ(zevr().receiveData(ch(), nullptr, back.data(), 70000, 0x10, 1, status, &statusLength, &error),
              ZEVR_ERR_DATA_READ);
    // The status read after it succeeded, and it is the last step.
    EXPECT_EQ(error, 0u);
    const std::vector<LoggedBlock> sent = blocks(kTool);
    ASSERT_EQ(sent.size(), 1u) << "the second chunk must not be announced";
    EXPECT_EQ(statusLength, 8);
    EXPECT_EQ(status[0], ZEVR_BLOCK_RECEIVE);
    EXPECT_EQ(status[1], sent[0].sequence());
    EXPECT_EQ(status[2], 2) << "the tool saw the data phase cut short";
    EXPECT_EQ(back[0], kUntouched);
}

TEST_F(UsbTransferTest, FailedStatusReadWinsOverEverything) {
    uint8_t data[64] = {};
    uint8_t status[8];
    int32_t statusLength = 8;
    uint32_t error = 0;

    ASSERT_EQ(zevrsim_fail(control_, kTool, ZEVRSIM_OP_STATUS, 1, ERROR_GEN_FAILURE), 0u);
    EXPECT_EQ(zevr().sendData(ch(), nullptr, data, sizeof data, 0, 1, status, &statusLength, &error),
              ZEVR_ERR_STATUS_READ);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_GEN_FAILURE));

    // The data read fails too: the status read's failure is what the caller sees.
    ASSERT_EQ(zevrsim_fail(control_, kTool, ZEVRSIM_OP_READ, 1, ERROR_IO_DEVICE), 0u);
    ASSERT_EQ(zevrsim_fail(control_, kTool, ZEVRSIM_OP_STATUS, 1, ERROR_GEN_FAILURE), 0u);
    EXPECT_EQ(zevr().receiveData(ch(), nullptr, data, sizeof data, 0, 1, status, &statusLength, &error),
              ZEVR_ERR_STATUS_READ);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_GEN_FAILURE));

    ASSERT_EQ(zevrsim_fail(control_, kTool, ZEVRSIM_OP_STATUS, 1, ERROR_GEN_FAILURE), 0u);
    EXPECT_EQ(zevr().sendControl(ch(), 0, nullptr, nullptr, status, &statusLength, &error), ZEVR_ERR_STATUS_READ);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_GEN_FAILURE));
}

// The time-out belongs to no channel and no process, and every command block
// carries the value in force when it is built.
TEST_F(UsbTransferTest, TimeoutIsSharedByEveryChannelAndProcess) {
    set_timeout(250);
    Channel other("tovusb-1");
    ASSERT_GE(other.number, 0) << "error " << other.error;
    ZevrUsbTimeoutRecord record = {0};
    EXPECT_EQ(zevr().getConfig(other.number, nullptr, &record, nullptr, nullptr), 4);
    EXPECT_EQ(record.timeoutMs, 250u);

    // Another process reads 250 and leaves 1234 behind.
    const std::string line = run_copy(std::string(kUsbTimeoutArgument) + " tovusb-2 1234");
    EXPECT_EQ(line, "4 250 4\n");
    EXPECT_EQ(zevr().getConfig(ch(), nullptr, &record, nullptr, nullptr), 4);
    EXPECT_EQ(record.timeoutMs, 1234u);

    auto timeout_field_of_next_send = [this] {
        uint8_t data[16] = {};
        EXPECT_EQ(zevr().sendData(ch(), nullptr, data, sizeof data, 0, 1, nullptr, nullptr, nullptr), 16);
        return blocks(kTool).back().timeout();
    };
    EXPECT_EQ(timeout_field_of_next_send(), 1234u / 10 + 1);
    set_timeout(0);
    EXPECT_EQ(timeout_field_of_next_send(), 1u);
}
