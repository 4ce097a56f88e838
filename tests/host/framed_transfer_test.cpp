// Framed block send and receive: chunking, command blocks as the tool received
// them, status copies, failures at every step, and the serial path.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "channel_kinds_fixture.h"

namespace zevr_test {
namespace {

using standin::Call;
using Bytes = std::vector<uint8_t>;
using Block = std::array<uint8_t, 18>;

// The fixed start address most tests pass. In a block it is stored low byte first, so 0x1000
// appears as 00 10 00 00.
constexpr uint32_t kAddress = 0x1000;
// The byte limit per command block for unit sizes 0, 1 and 2. Larger units lower it to a multiple
// of the unit: 65532 for 3, 65520 for 16.
constexpr uint32_t kMaxChunk = 65534;

int32_t transfer(bool send, int32_t channel, void* buffer, uint32_t length, uint32_t address, uint32_t unitSize,
                 void* status, int32_t* statusLength, uint32_t* errorOut) {
    return send ? ZEVORCommSendData(channel, nullptr, buffer, length, address, unitSize, status, statusLength, errorOut)
                : ZEVORCommReceiveData(channel, nullptr, buffer, length, address, unitSize, status, statusLength,
                                       errorOut);
}

const char* direction(bool send) { return send ? "send" : "receive"; }

class FramedTransfer : public ChannelKindsTest {
protected:
    // The command blocks the tool took since it had taken `before`, oldest first.
    std::vector<Block> blocks_since(uint32_t before) const {
        std::vector<Block> blocks;
        // Callers take `before` from the same counter, so the difference is the number of blocks
        // received in between. It must stay within the tool's log, because older blocks can't be
        // fetched from there.
        const uint32_t taken = tool_->blocksReceived - before;
        // Index 0 is the newest block, so counting down gives the oldest first: with two blocks
        // taken, i is 1 and then 0. The test runs before the decrement, so the unsigned index
        // doesn't wrap inside the body, and with nothing taken the result is empty.
        for (uint32_t i = taken; i-- > 0;) {
            const uint8_t* at = sim_tool_recent_block(tool_, i);
            Block block;
            std::copy(at, at + 18, block.begin());
            blocks.push_back(block);
        }
        return blocks;
    }
    uint8_t sequence() { return static_cast<uint8_t>(state().sequence); }
};

// Pins the whole 18-byte layout once with literal bytes, so a mistake shared by the field-by-field
// checks below would still show.
TEST_F(FramedTransfer, WorkedExampleBlock) {
    state().sequence = 5;
    Bytes data(kMaxChunk, 0x5A);
    // Preset to a value no success leaves behind, so the later check for 0 proves that the call
    // wrote the error itself.
    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommSendData(kUsb, nullptr, data.data(), kMaxChunk, kAddress, 2, nullptr, nullptr, &error),
              static_cast<int32_t>(kMaxChunk));
    EXPECT_EQ(error, 0u);
    const std::vector<Block> blocks = blocks_since(0);
    ASSERT_EQ(blocks.size(), 1u);
    // Type 1 for send; 0xC0 with sequence 6, one past the 5 set above; length 65534 as FE FF 00
    // 00; address 0x1000; time-out field 501 as F5 01 00 00; four zero bytes. The 501 comes from
    // the region's 5000 ms, which this test does not set.
    const Block expected = {0x01, 0xC6, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x10, 0x00,
                            0x00, 0xF5, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(blocks[0], expected);
}

// Every length and unit size: the chunks, their addresses, the three pipe
// requests per chunk, and the data requests on the caller's own buffer.
TEST_F(FramedTransfer, ChunksFollowTheUnitSize) {
    struct Unit {
        uint32_t argument;  // only the low 16 bits count
        uint32_t maxChunk;
        uint32_t addressStep;  // per full chunk
    };
    const Unit units[] = {{0, 65534, 0},    {1, 65534, 65534}, {2, 65534, 32767},    {3, 65532, 21844},
                          {8, 65528, 8191}, {16, 65520, 4095}, {65538, 65534, 32767}};
    const uint32_t lengths[] = {0, 65534, 65535, 65534 + 100};
    Bytes buffer(65534 + 100);
    for (bool send : {true, false}) {
        for (const Unit& unit : units) {
            for (uint32_t length : lengths) {
                SCOPED_TRACE(testing::Message()
                             << direction(send) << " unit " << unit.argument << " length " << length);
                std::vector<uint32_t> chunks;
                if (length > 0) chunks.push_back(std::min(length, unit.maxChunk));
                if (length > unit.maxChunk) chunks.push_back(length - unit.maxChunk);

                const uint32_t before = tool_->blocksReceived;
                const uint8_t first = sequence();
                standin::record_clear();
                uint32_t error = 0xDEAD;
                EXPECT_EQ(
                    transfer(send, kUsb, buffer.data(), length, kAddress, unit.argument, nullptr, nullptr, &error),
                    static_cast<int32_t>(length));
                EXPECT_EQ(error, 0u);

                const std::vector<Block> blocks = blocks_since(before);
                ASSERT_EQ(blocks.size(), chunks.size());
                const std::vector<standin::CallEntry> made = calls();
                ASSERT_EQ(made.size(), 3 * chunks.size());
                uint32_t offset = 0;
                for (size_t i = 0; i < chunks.size(); ++i) {
                    SCOPED_TRACE(testing::Message() << "chunk " << i);
                    const Block& block = blocks[i];
                    EXPECT_EQ(block[0], send ? 1 : 0);
                    EXPECT_EQ(block[1], 0xC0 | ((first + 1 + i) % 64));
                    EXPECT_EQ(le32(&block[2]), chunks[i]);
                    EXPECT_EQ(le32(&block[6]), kAddress + i * unit.addressStep);
                    EXPECT_EQ(le32(&block[10]), 501u);
                    EXPECT_EQ(le32(&block[14]), 0u);
                    if (i + 1 < chunks.size() && unit.argument % 65536 > 1) {
                        EXPECT_EQ(chunks[i] % (unit.argument % 65536), 0u) << "a full chunk ends inside a unit";
                    }

                    const standin::CallEntry& command = made[3 * i];
                    const standin::CallEntry& data = made[3 * i + 1];
                    const standin::CallEntry& status = made[3 * i + 2];
                    EXPECT_EQ(command.code, standin::kIoctlPipeWrite);
                    EXPECT_EQ(command.outputSize, 18u);
                    EXPECT_EQ(selector_of(command), 0u);
                    EXPECT_EQ(data.code, send ? standin::kIoctlPipeWrite : standin::kIoctlPipeRead);
                    EXPECT_EQ(selector_of(data), send ? 0u : 8u);
                    EXPECT_EQ(data.output, buffer.data() + offset);
                    EXPECT_EQ(data.outputSize, chunks[i]);
                    EXPECT_EQ(status.code, standin::kIoctlPipeRead);
                    EXPECT_EQ(selector_of(status), 7u);
                    EXPECT_EQ(status.outputSize, 8u);
                    offset += chunks[i];
                }
                EXPECT_EQ(sequence(), (first + chunks.size()) % 64);
            }
        }
    }
}

TEST_F(FramedTransfer, EntryRefusalsSendNothing) {
    uint8_t buffer[8] = {};
    struct Case {
        int32_t channel;
        void* buffer;
        uint32_t length;
        uint32_t unitSize;
        int32_t expected;
        uint32_t error;
    };
    const Case cases[] = {
        {-1, buffer, 8, 1, ZEVR_ERR_CHANNEL, 0},
        {50, buffer, 8, 1, ZEVR_ERR_CHANNEL, 0},
        {kFree, buffer, 8, 1, ZEVR_ERR_NAME_OR_KIND, 0},
        {kPort, buffer, 8, 1, ZEVR_ERR_NAME_OR_KIND, 0},
        {kLpt, buffer, 8, 1, ZEVR_ERR_NAME_OR_KIND, 0},
        {kReserved, buffer, 8, 1, ZEVR_ERR_NOT_OFFERED, 0},
        // The missing buffer is found before the length and unit size are looked at.
        {kUsb, nullptr, 8, 1, ZEVR_ERR_NULL_POINTER, kUsb},
        {kUsb, nullptr, 0, 1, ZEVR_ERR_NULL_POINTER, kUsb},
        {kUsb, nullptr, 8, 65535, ZEVR_ERR_NULL_POINTER, kUsb},
        {kUsb, buffer, 0, 1, 0, 0},
        {kUsb, buffer, 0, 65535, 0, 0},
        // No whole unit fits a chunk.
        {kUsb, buffer, 8, 65535, ZEVR_ERR_NOT_OFFERED, 0},
        {kUsb, buffer, 8, 65535 + 65536, ZEVR_ERR_NOT_OFFERED, 0},
    };
    state().sequence = 17;
    for (bool send : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << direction(send) << " channel " << c.channel << " length " << c.length
                                            << " unit " << c.unitSize);
            uint32_t error = 0;
            EXPECT_EQ(refused_before_the_platform(
                          [&](uint8_t* status, int32_t* statusLength, uint32_t* e) {
                              return transfer(send, c.channel, c.buffer, c.length, kAddress, c.unitSize, status,
                                              statusLength, e);
                          },
                          &error),
                      c.expected);
            EXPECT_EQ(error, c.error);
        }
    }
    EXPECT_EQ(state().sequence, 17u);
    EXPECT_EQ(tool_->blocksReceived, 0u);
}

// The division comes first and drops the remainder: 9 ms gives 0 + 1 and 10 ms gives 1 + 1.
// Dividing before adding also keeps the largest time-out from overflowing: 4294967295 / 10 + 1 =
// 429496730.
TEST_F(FramedTransfer, TimeoutFieldIsTheUsbTimeoutInTensPlusOne) {
    const struct {
        uint32_t timeoutMs;
        uint32_t field;
    } cases[] = {{5000, 501}, {0, 1}, {9, 1}, {10, 2}, {0xFFFFFFFFu, 429496730u}};
    uint8_t byte = 0;
    for (const auto& c : cases) {
        state().usbTimeoutMs = c.timeoutMs;
        ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, &byte, 1, 0, 1, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(le32(sim_tool_recent_block(tool_, 0) + 10), c.field) << c.timeoutMs << " ms";
    }
}

// The USB time-out is read afresh for every chunk: changed by another thread
// while a transfer runs, it reaches the next block, and no block after that
// carries the old value. Tried until a change lands inside a transfer; the
// other thread is running before each transfer starts, and a transfer takes
// well under a millisecond, so a busy machine needs many tries.
TEST_F(FramedTransfer, TimeoutChangedDuringATransferReachesTheNextChunk) {
    constexpr uint32_t kChunks = 60;  // within the tool's log of blocks
    std::vector<uint8_t> data(kChunks * ZEVR_MAX_CHUNK, 0x5A);
    bool switched = false;
    for (int attempt = 0; attempt < 500 && !switched; ++attempt) {
        SCOPED_TRACE(attempt);
        // Put back for each attempt, because the other thread leaves 250 ms in the region whether
        // or not its change came in time.
        state().usbTimeoutMs = 5000;
        const uint32_t before = tool_->blocksReceived;
        bool running = false;
        std::thread changing([&] {
            __atomic_store_n(&running, true, __ATOMIC_SEQ_CST);
            // Waiting for two blocks keeps the change away from the first one, which must still
            // carry 501. It spins without yielding, as a pause here could outlast the remaining 58
            // chunks.
            while (__atomic_load_n(&tool_->blocksReceived, __ATOMIC_SEQ_CST) < before + 2) {
            }
            // 250 ms gives the field 26, easily told from the 501 of 5000 ms.
            ZevrUsbTimeoutRecord record = {250};
            ZEVORCommSetConfig(kUsb, nullptr, &record, nullptr, nullptr);
        });
        while (!__atomic_load_n(&running, __ATOMIC_SEQ_CST)) std::this_thread::yield();
        // Address unit 0: every chunk goes to the same place in the tool.
        ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, data.data(), static_cast<uint32_t>(data.size()), 0, 0, nullptr,
                                    nullptr, nullptr),
                  static_cast<int32_t>(data.size()));
        // Joined before the blocks are read, so a late change can't slip into the next attempt
        // after its time-out has been reset.
        changing.join();
        const std::vector<Block> blocks = blocks_since(before);
        ASSERT_EQ(blocks.size(), kChunks);
        EXPECT_EQ(le32(blocks.front().data() + 10), 501u);
        // The block count stands for "no change seen". If the new value arrives after the last
        // block, all 60 must carry 501 and the loop tries again.
        size_t changedAt = blocks.size();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const uint32_t field = le32(blocks[i].data() + 10);
            // Just the first 26 sets the index, and each later block is then held to 26. With a
            // change at block 5, blocks 0 to 4 must be 501 and a return to 501 at block 6 would
            // fail.
            if (changedAt == blocks.size() && field == 26) changedAt = i;
            EXPECT_EQ(field, i < changedAt ? 501u : 26u) << "block " << i;
        }
        switched = changedAt > 0 && changedAt < blocks.size();
    }
    EXPECT_TRUE(switched) << "no change landed inside a transfer";
}

TEST_F(FramedTransfer, SequenceByteWrapsAfter64Blocks) {
    uint8_t byte = 0;
    // Relies on a fresh region whose sequence is 0. Block 63 carries 0xFF, block 64 carries 0xC0
    // and block 65 carries 0xC1, which leaves 1 in the region.
    for (int i = 1; i <= 65; ++i) {
        ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, &byte, 1, 0, 1, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(sim_tool_recent_block(tool_, 0)[1], 0xC0 | (i % 64)) << "block " << i;
    }
    EXPECT_EQ(state().sequence, 1u);
}

// Two chunks; the caller holds the last chunk's status: type, sequence, result
// and the bytes the tool moved.
TEST_F(FramedTransfer, StatusCopyFollowsTheCallersStatusLength) {
    const struct {
        int32_t wanted;
        int32_t copied;
    } cases[] = {{3, 3}, {8, 8}, {20, 8}, {0, 0}, {-5, 0}};
    Bytes data(kMaxChunk + 100, 0x11);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status length " << c.wanted);
        state().sequence = 0;
        uint8_t status[12];
        std::fill(std::begin(status), std::end(status), 0xAA);
        int32_t statusLength = c.wanted;
        ASSERT_EQ(
            ZEVORCommSendData(kUsb, nullptr, data.data(), data.size(), kAddress, 1, status, &statusLength, nullptr),
            static_cast<int32_t>(data.size()));
        EXPECT_EQ(statusLength, c.copied);
        const uint8_t last[8] = {1, 0xC2, SIM_TOOL_OK, 0, 100, 0, 0, 0};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(status[i], i < c.copied ? last[i] : 0xAA) << "byte " << i;
    }

    // Without both pointers nothing is copied.
    uint8_t status[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, data.data(), 10, kAddress, 1, status, nullptr, nullptr), 10);
    EXPECT_EQ(status[0], 0xAA);
    int32_t statusLength = 5;
    ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, data.data(), 10, kAddress, 1, nullptr, &statusLength, nullptr), 10);
    EXPECT_EQ(statusLength, 5);
}

TEST_F(FramedTransfer, ShortStatusReadsAsZeroBeyondWhatTheToolDelivered) {
    state().sequence = 0;
    // The next status read delivers 3 bytes: type, sequence and result. The caller still gets 8,
    // with zeros over its 0xAA markers rather than leftovers.
    sim_tool_short(tool_, SIM_TOOL_OP_STATUS, 1, 3);
    uint8_t data[10] = {};
    uint8_t status[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    int32_t statusLength = 8;
    ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, data, 10, kAddress, 1, status, &statusLength, nullptr), 10);
    // A whole record would have carried the count 10 in byte 4.
    const uint8_t expected[8] = {1, 0xC1, SIM_TOOL_OK, 0, 0, 0, 0, 0};
    EXPECT_EQ(statusLength, 8);
    EXPECT_TRUE(std::equal(status, status + 8, expected));
}

// Only the sign of a step's result counts: a command write the driver reports
// short goes on, and a data write counts its whole chunk.
TEST_F(FramedTransfer, ShortWriteCountsAreNoFailure) {
    // Four writes are each reported as 7 bytes, yet the call returns the full 65634.
    sim_tool_short(tool_, SIM_TOOL_OP_WRITE, 4, 7);  // both blocks and both chunks
    Bytes data(kMaxChunk + 100, 0x42);
    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommSendData(kUsb, nullptr, data.data(), data.size(), kAddress, 1, nullptr, nullptr, &error),
              static_cast<int32_t>(data.size()));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(blocks_since(0).size(), 2u);
    EXPECT_EQ(calls().size(), 6u);
}

// Three chunks; the data step of the second fails.
TEST_F(FramedTransfer, DataStepFailureEndsAfterThatChunksStatus) {
    constexpr uint32_t kError = 1117;
    // The skip counts depend on how the steps share codes. A send writes command, data, command
    // before the failing step, so 3; a receive reads data and status, so 2.
    const struct {
        bool send;
        uint32_t code;
        uint32_t skip;  // pipe requests of that code before the second chunk's data step
        int32_t expected;
    } cases[] = {{true, standin::kIoctlPipeWrite, 3, ZEVR_ERR_DATA_WRITE},
                 {false, standin::kIoctlPipeRead, 2, ZEVR_ERR_DATA_READ}};
    // Chunks of 65534, 65534 and 10 bytes. The third one shows that the transfer stops: two blocks
    // and six requests, not three and nine.
    Bytes buffer(2 * kMaxChunk + 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(direction(c.send));
        state().sequence = 0;
        const uint32_t before = tool_->blocksReceived;
        standin::record_clear();
        standin::fail(Call::DeviceIoControl, kError, 1, c.skip, c.code);
        uint8_t status[8] = {};
        int32_t statusLength = 8;
        uint32_t error = 0xDEAD;
        EXPECT_EQ(transfer(c.send, kUsb, buffer.data(), buffer.size(), 0, 1, status, &statusLength, &error),
                  c.expected);
        // The status read after the failed step succeeded and cleared it.
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(blocks_since(before).size(), 2u);
        EXPECT_EQ(state().sequence, 2u);
        EXPECT_EQ(calls().size(), 6u);
        // The second chunk's status, its data phase left undone.
        const uint8_t second[8] = {static_cast<uint8_t>(c.send ? 1 : 0), 0xC2, SIM_TOOL_SHORT_DATA, 0, 0, 0, 0, 0};
        EXPECT_EQ(statusLength, 8);
        EXPECT_TRUE(std::equal(status, status + 8, second));
        standin::clear_faults();
    }
}

TEST_F(FramedTransfer, StatusReadFailureWinsAndCopiesNothing) {
    constexpr uint32_t kDataError = 1117, kStatusError = 1167;
    // With both steps failing, the status read decides both the result and the error: 1167, not
    // 1117.
    const struct {
        bool send;
        bool dataFails;
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    Bytes buffer(2 * kMaxChunk);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << direction(c.send) << (c.dataFails ? " data fails too" : ""));
        state().sequence = 0;
        const uint32_t before = tool_->blocksReceived;
        // A failed status read leaves the tool inside the block; start afresh.
        sim_tool_reset_transport(tool_, nullptr);
        standin::record_clear();
        standin::clear_faults();
        if (c.dataFails) {
            // The data step is the second write of a send, the first read of a receive.
            standin::fail(Call::DeviceIoControl, kDataError, 1, c.send ? 1 : 0,
                          c.send ? standin::kIoctlPipeWrite : standin::kIoctlPipeRead);
        }
        // A send's first pipe read is already the status. In a receive the data read comes first
        // and has to be skipped, and it counts towards the skip even when the other fault makes it
        // fail.
        const uint32_t statusSkip = c.send ? 0 : 1;
        standin::fail(Call::DeviceIoControl, kStatusError, 1, statusSkip, standin::kIoctlPipeRead);
        uint8_t status[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        int32_t statusLength = 8;
        uint32_t error = 0;
        EXPECT_EQ(transfer(c.send, kUsb, buffer.data(), buffer.size(), 0, 1, status, &statusLength, &error),
                  ZEVR_ERR_STATUS_READ);
        EXPECT_EQ(error, kStatusError);
        EXPECT_EQ(status[0], 0xAA);
        EXPECT_EQ(statusLength, 8);
        // The buffer holds two chunks, so a single block shows that the second was not started.
        EXPECT_EQ(blocks_since(before).size(), 1u);
        EXPECT_EQ(calls().size(), 3u);
    }
}

TEST_F(FramedTransfer, CommandBlockFailureStopsBeforeTheDataStep) {
    constexpr uint32_t kError = 1167;
    for (bool send : {true, false}) {
        SCOPED_TRACE(direction(send));
        // The number is used up before the block is written: a command that fails still moves the
        // sequence from 9 to 10.
        state().sequence = 9;
        standin::record_clear();
        standin::fail(Call::DeviceIoControl, kError, 1, 0, standin::kIoctlPipeWrite);
        Bytes buffer(2 * kMaxChunk);
        uint8_t status[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        int32_t statusLength = 3;
        uint32_t error = 0;
        EXPECT_EQ(transfer(send, kUsb, buffer.data(), buffer.size(), 0, 1, status, &statusLength, &error),
                  ZEVR_ERR_COMMAND_WRITE);
        EXPECT_EQ(error, kError);
        EXPECT_EQ(status[0], 0xAA);
        EXPECT_EQ(statusLength, 3);
        EXPECT_EQ(state().sequence, 10u);
        EXPECT_EQ(calls().size(), 1u);
    }
}

TEST_F(FramedTransfer, ShortReceiveLeavesTheUnfilledBytesAndMovesOnByWholeChunks) {
    for (uint32_t i = 0; i < kToolMemory; ++i) tool_->memory[i] = static_cast<uint8_t>(i * 7 + 3);
    sim_tool_short(tool_, SIM_TOOL_OP_READ, 1, 1000);
    Bytes buffer(kMaxChunk + 100, 0xEE);
    standin::record_clear();
    EXPECT_EQ(ZEVORCommReceiveData(kUsb, nullptr, buffer.data(), buffer.size(), kAddress, 1, nullptr, nullptr, nullptr),
              1000 + 100);
    const uint8_t* memory = tool_->memory + kAddress;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1000, memory));
    EXPECT_TRUE(std::all_of(buffer.begin() + 1000, buffer.begin() + kMaxChunk, [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::equal(buffer.begin() + kMaxChunk, buffer.end(), memory + kMaxChunk));
    const std::vector<Block> blocks = blocks_since(0);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(le32(&blocks[1][6]), kAddress + kMaxChunk);
    const std::vector<standin::CallEntry> made = calls();
    ASSERT_EQ(made.size(), 6u);
    EXPECT_EQ(made[4].output, buffer.data() + kMaxChunk);
}

// 4 GiB - 13 bytes sent whole: the count reads -13, and the header's test of
// the result as unsigned takes it for the count it is. The block is the zero
// page mapped 65538 chunks long; with the address fixed beyond the tool's
// memory, the tool takes every chunk without keeping it.
TEST_F(FramedTransfer, CountOf2GiBOrMoreReadsNegative) {
    constexpr uint32_t kLength = 0xFFFFFFF3u;
    void* block = mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    uint32_t error = 0xDEAD;
    const int32_t result = ZEVORCommSendData(kUsb, nullptr, block, kLength, 0xFFFFFF00u, 0, nullptr, nullptr, &error);
    munmap(block, kLength);
    EXPECT_EQ(result, -13);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(tool_->blocksReceived, kLength / kMaxChunk + 1);
    EXPECT_TRUE(zevr_transfer_succeeded(result, kLength));
}

TEST_F(FramedTransfer, SerialChannelMovesTheWholeBlockRaw) {
    constexpr uint32_t kLength = 70000;  // more than a chunk: a serial line has none
    Bytes data(kLength);
    for (uint32_t i = 0; i < kLength; ++i) data[i] = static_cast<uint8_t>(i);
    // Far fewer bytes than the 70000 asked for, so the receive must return 300 from its one read
    // instead of asking again.
    const Bytes peer(300, 0x3C);
    // The send goes first because the receive overwrites the first 300 bytes of `data`, which the
    // send compares with what the peer got.
    for (bool send : {true, false}) {
        SCOPED_TRACE(direction(send));
        const Call call = send ? Call::WriteFile : Call::ReadFile;
        if (!send) standin::peer_send(line_, peer.data(), peer.size());
        standin::clear_peer_received(line_);
        standin::record_clear();
        uint8_t status[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        int32_t statusLength = 8;
        uint32_t error = 0xDEAD;
        // Address and unit size are not looked at; 65535 would be refused on USB.
        EXPECT_EQ(transfer(send, kSerial, data.data(), kLength, kAddress, 65535, status, &statusLength, &error),
                  static_cast<int32_t>(send ? kLength : peer.size()));
        EXPECT_EQ(error, 0u);
        // A serial line has no status record, so success reports 0 bytes of status and leaves the
        // buffer alone.
        EXPECT_EQ(statusLength, 0);
        EXPECT_EQ(status[0], 0xAA);
        const std::vector<standin::CallEntry> made = calls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].call, call);
        // Unlike the pipe requests, a raw write records its buffer as input, so the side to
        // compare depends on the direction.
        EXPECT_EQ(send ? made[0].input : made[0].output, data.data());
        EXPECT_EQ(send ? made[0].inputSize : made[0].outputSize, kLength);
        if (send) {
            EXPECT_EQ(standin::peer_received(line_), data);
        } else {
            EXPECT_TRUE(std::equal(peer.begin(), peer.end(), data.begin()));
        }

        // A failed raw call leaves the status length and the status alone.
        standin::fail(call, 1117);
        // Set again because the successful call above left 0, which would hide a failing call that
        // clears it.
        statusLength = 8;
        EXPECT_EQ(transfer(send, kSerial, data.data(), kLength, kAddress, 1, status, &statusLength, &error),
                  send ? ZEVR_ERR_DATA_WRITE : ZEVR_ERR_DATA_READ);
        EXPECT_EQ(error, 1117u);
        EXPECT_EQ(statusLength, 8);
        EXPECT_EQ(status[0], 0xAA);
        // The raw call's own refusal comes back as it is.
        EXPECT_EQ(transfer(send, kSerial, nullptr, kLength, kAddress, 1, status, &statusLength, &error),
                  ZEVR_ERR_NULL_POINTER);
        // As on USB, a missing buffer puts the channel number in the error output. It also
        // replaces the 1117 of the call before.
        EXPECT_EQ(error, static_cast<uint32_t>(kSerial));
        EXPECT_EQ(statusLength, 8);
    }
}

// A tool that counts its addresses in 2-byte units, as the caller does.
class FramedRoundTrip : public FramedTransfer {
protected:
    // Set in the constructor, since gtest runs SetUp() after it and the value is then already in
    // place.
    FramedRoundTrip() { toolAddressUnit_ = 2; }
};

TEST_F(FramedRoundTrip, BlockComesBackIdenticalThroughTheToolsMemory) {
    constexpr uint32_t kTarget = 0x100;  // memory byte 0x200
    // Three chunks, with addresses 0x100, 0x80FF and 0x100FE: each full chunk moves on by 32767
    // units of 2 bytes, so the data lies without gaps in the tool's memory.
    const uint32_t length = 2 * kMaxChunk + 50;
    Bytes data(length);
    // The i / 251 term breaks the 256-byte repeat. Bytes one chunk apart differ, so chunks swapped
    // or written to the same place would be noticed.
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 13 + i / 251);
    uint8_t status[8];
    int32_t statusLength = 8;
    ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, data.data(), length, kTarget, 2, status, &statusLength, nullptr),
              static_cast<int32_t>(length));
    EXPECT_EQ(status[2], SIM_TOOL_OK);
    // Checked in the tool's memory before reading back, because a send and a receive that both
    // misplaced their chunks in the same way would still agree with each other.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), tool_->memory + 2 * kTarget));

    Bytes back(length, 0);
    statusLength = 8;
    ASSERT_EQ(ZEVORCommReceiveData(kUsb, nullptr, back.data(), length, kTarget, 2, status, &statusLength, nullptr),
              static_cast<int32_t>(length));
    EXPECT_EQ(status[2], SIM_TOOL_OK);
    EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace zevr_test
