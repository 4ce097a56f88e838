// Tests of the simulated tool: block protocol, range checks, loop-back, faults.
#include "sim_tool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the simulated tool through its write, read and reset calls and checks its answers and the
// memory behind it. An 18-byte command opens a block; a send then takes its data from the writes
// that follow, a receive delivers data on the read pipe, and reading the status pipe ends the
// block. Writes that are neither a command nor awaited data loop back to the read pipe. The
// SimToolTest fixture owns the tool and its memory, and the helpers build commands and the status
// records expected for them. Later tests script failures and short transfers.
constexpr uint8_t kReceive = 0;
constexpr uint8_t kSend = 1;
constexpr uint8_t kControl = 2;

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

Bytes commandBlock(uint8_t type, uint8_t seq, uint32_t length, uint32_t address) {
    Bytes b(18, 0);
    b[0] = type;
    b[1] = uint8_t(0xC0 | seq);
    put32(b, 2, length);
    put32(b, 6, address);
    put32(b, 10, 501);
    return b;
}

Bytes statusRecord(uint8_t type, uint8_t seq, uint8_t result, uint32_t moved) {
    Bytes b{type, uint8_t(0xC0 | seq), result, 0, 0, 0, 0, 0};
    put32(b, 4, moved);
    return b;
}

Bytes pattern(size_t n, uint8_t start) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        b[i] = uint8_t(start + i);
    }
    return b;
}

class SimToolTest : public ::testing::Test {
protected:
    void SetUp() override { init(256, 1); }

    void init(uint32_t size, uint32_t unit) {
        memory.assign(size, 0xEE);
        sim_tool_init(tool.get(), memory.data(), size, unit);
    }

    // A successful write; returns the count reported.
    uint32_t write(const Bytes& data) {
        uint32_t reported = 0xDEAD, error = 0xDEAD;
        EXPECT_EQ(1, sim_tool_write(tool.get(), data.data(), uint32_t(data.size()), &reported, &error));
        EXPECT_EQ(0u, error);
        return reported;
    }

    // A successful read of up to `room` bytes; returns what was delivered.
    Bytes read(uint32_t pipe, uint32_t room) {
        Bytes out(room + 4, 0xAB);
        uint32_t delivered = 0xDEAD, error = 0xDEAD;
        EXPECT_EQ(1, sim_tool_read(tool.get(), pipe, out.data(), room, &delivered, &error));
        EXPECT_EQ(0u, error);
        EXPECT_LE(delivered, room);
        for (size_t i = delivered; i < out.size(); i++) {
            EXPECT_EQ(0xAB, out[i]) << "byte " << i << " written past the delivered count";
        }
        out.resize(delivered);
        return out;
    }

    Bytes status() { return read(SIM_TOOL_STATUS_PIPE, 8); }
    Bytes data(uint32_t room) { return read(SIM_TOOL_READ_PIPE, room); }

    // A request expected to fail with `expected`.
    void expectWriteFails(const Bytes& data, uint32_t expected) {
        uint32_t reported = 0xDEAD, error = 0;
        EXPECT_EQ(0, sim_tool_write(tool.get(), data.data(), uint32_t(data.size()), &reported, &error));
        EXPECT_EQ(expected, error);
        EXPECT_EQ(0u, reported);
    }
    void expectReadFails(uint32_t pipe, uint32_t expected) {
        uint8_t out[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
        uint32_t delivered = 0xDEAD, error = 0;
        EXPECT_EQ(0, sim_tool_read(tool.get(), pipe, out, sizeof out, &delivered, &error));
        EXPECT_EQ(expected, error);
        EXPECT_EQ(0u, delivered);
        EXPECT_EQ(0xAB, out[0]);
    }

    std::unique_ptr<SimTool> tool = std::make_unique<SimTool>();
    Bytes memory;
};

TEST_F(SimToolTest, SendThenReceiveRoundTripWithUnitTwo) {
    init(256, 2);
    const Bytes payload = pattern(6, 0x30);
    EXPECT_EQ(18u, write(commandBlock(kSend, 1, 6, 0x10)));
    EXPECT_EQ(6u, write(payload));
    EXPECT_EQ(statusRecord(kSend, 1, SIM_TOOL_OK, 6), status());

    // Address 0x10 in units of 2 is memory byte 0x20; neighbours stay put.
    EXPECT_EQ(payload, Bytes(memory.begin() + 0x20, memory.begin() + 0x26));
    EXPECT_EQ(0xEE, memory[0x1F]);
    EXPECT_EQ(0xEE, memory[0x26]);

    write(commandBlock(kReceive, 2, 6, 0x10));
    EXPECT_EQ(payload, data(64));
    EXPECT_EQ(statusRecord(kReceive, 2, SIM_TOOL_OK, 6), status());
    EXPECT_EQ(2u, tool->blocksReceived);
}

TEST_F(SimToolTest, MultiChunkSequenceInSeveralWritesAndReads) {
    const Bytes whole = pattern(20, 0x50);
    // Two chunks of 10 bytes at consecutive addresses, each sent in two writes.
    for (uint32_t chunk = 0; chunk < 2; chunk++) {
        const auto first = whole.begin() + 10 * chunk;
        write(commandBlock(kSend, uint8_t(chunk + 1), 10, 100 + 10 * chunk));
        EXPECT_EQ(3u, write(Bytes(first, first + 3)));
        EXPECT_EQ(7u, write(Bytes(first + 3, first + 10)));
        EXPECT_EQ(statusRecord(kSend, uint8_t(chunk + 1), SIM_TOOL_OK, 10), status());
    }
    EXPECT_EQ(whole, Bytes(memory.begin() + 100, memory.begin() + 120));

    // Read back as one receive, in reads smaller than the block.
    write(commandBlock(kReceive, 3, 20, 100));
    Bytes got;
    for (uint32_t room : {8u, 8u, 8u}) {
        Bytes part = data(room);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(whole, got);
    EXPECT_EQ(statusRecord(kReceive, 3, SIM_TOOL_OK, 20), status());
}

TEST_F(SimToolTest, ControlBlockHasNoDataPhase) {
    Bytes control(18, 0);
    control[0] = kControl;
    control[1] = 0xC0;
    write(control);
    // The next write is a raw command, not data.
    write(Bytes{9, 8, 7});
    EXPECT_EQ(statusRecord(kControl, 0, SIM_TOOL_OK, 0), status());
    EXPECT_EQ((Bytes{9, 8, 7}), data(16));
}

TEST_F(SimToolTest, StatusEndsTheBlock) {
    EXPECT_EQ((Bytes{0xFF, 0, SIM_TOOL_NO_BLOCK, 0, 0, 0, 0, 0}), status());
    write(commandBlock(kControl, 5, 0, 0));
    EXPECT_EQ(3u, read(SIM_TOOL_STATUS_PIPE, 3).size());  // a small room still ends it
    EXPECT_EQ(SIM_TOOL_NO_BLOCK, status()[2]);
}

TEST_F(SimToolTest, IncompleteDataPhaseAnswersShortData) {
    write(commandBlock(kSend, 1, 10, 0));
    write(pattern(4, 1));
    EXPECT_EQ(statusRecord(kSend, 1, SIM_TOOL_SHORT_DATA, 4), status());

    write(commandBlock(kReceive, 2, 10, 0));
    EXPECT_EQ(pattern(4, 1), data(4));
    EXPECT_EQ(statusRecord(kReceive, 2, SIM_TOOL_SHORT_DATA, 4), status());
}

// address is in units and length in bytes; result is what the range check alone should answer.
struct RangeCase {
    const char* name;
    uint8_t type;
    uint32_t unit;
    uint32_t address;
    uint32_t length;
    uint8_t result;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class SimToolRangeTest : public SimToolTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SimToolRangeTest, RangeIsCheckedWithoutWrapping) {
    const RangeCase& c = GetParam();
    init(256, c.unit);
    const Bytes before = memory;
    write(commandBlock(c.type, 1, c.length, c.address));
    const uint32_t phase = c.length < 64 ? c.length : 64;  // what the test moves
    uint32_t moved = 0;
    if (c.type == kSend) {
        EXPECT_EQ(phase, write(Bytes(phase, 0x77)));
        moved = c.result == SIM_TOOL_OK ? phase : 0;
    } else {
        Bytes got = data(phase);
        EXPECT_EQ(c.result == SIM_TOOL_OK ? phase : 0u, got.size());
        moved = uint32_t(got.size());
    }
    Bytes st = status();
    const uint8_t expected = c.result == SIM_TOOL_OK && phase < c.length ? uint8_t(SIM_TOOL_SHORT_DATA) : c.result;
    EXPECT_EQ(expected, st[2]);
    EXPECT_EQ(statusRecord(c.type, 1, st[2], moved), st);
    if (c.result != SIM_TOOL_OK) {
        EXPECT_EQ(before, memory);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimToolRangeTest,
    ::testing::Values(RangeCase{"LastByteFits", kSend, 1, 250, 6, SIM_TOOL_OK},
                      RangeCase{"OneBytePastEnd", kSend, 1, 251, 6, SIM_TOOL_BAD_ADDRESS},
                      RangeCase{"EmptyAtEnd", kReceive, 2, 128, 0, SIM_TOOL_OK},
                      RangeCase{"EmptyPastEnd", kReceive, 2, 129, 0, SIM_TOOL_BAD_ADDRESS},
                      RangeCase{"TopAddressUnitFour", kSend, 4, 0xFFFFFFFFu, 4, SIM_TOOL_BAD_ADDRESS},
                      RangeCase{"TopAddressUnitFourReceive", kReceive, 4, 0xFFFFFFFFu, 4, SIM_TOOL_BAD_ADDRESS},
                      RangeCase{"AddressPlusLengthWraps", kSend, 1, 0xFFFFFFFFu, 2, SIM_TOOL_BAD_ADDRESS},
                      RangeCase{"ProductWrapsToZero", kReceive, 0x10000u, 0x10000u, 1, SIM_TOOL_BAD_ADDRESS},
                      RangeCase{"HugeLength", kReceive, 1, 0, 0xFFFFFFFFu, SIM_TOOL_BAD_ADDRESS},
                      RangeCase{"HugeLengthSend", kSend, 1, 1, 0xFFFFFFFFu, SIM_TOOL_BAD_ADDRESS}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST_F(SimToolTest, OutOfRangeSendDropsItsWholeDataPhase) {
    write(commandBlock(kSend, 1, 6, 300));
    EXPECT_EQ(6u, write(pattern(6, 1)));  // accepted and dropped, not loop-back
    EXPECT_EQ(statusRecord(kSend, 1, SIM_TOOL_BAD_ADDRESS, 0), status());
    EXPECT_TRUE(data(16).empty());
    EXPECT_EQ(Bytes(256, 0xEE), memory);
}

TEST_F(SimToolTest, RawWritesLoopBackInOrder) {
    EXPECT_EQ(5u, write(Bytes{'h', 'e', 'l', 'l', 'o'}));
    write(Bytes{'!'});
    EXPECT_EQ((Bytes{'h', 'e', 'l'}), data(3));
    EXPECT_EQ((Bytes{'l', 'o', '!'}), data(100));
    EXPECT_TRUE(data(100).empty());
    EXPECT_EQ(0u, tool->blocksReceived);
}

TEST_F(SimToolTest, LoopBackKeepsTheNewestBytes) {
    // 3000 + 3000 bytes, wrapping the ring; then one write larger than it.
    write(pattern(3000, 0));
    write(pattern(3000, 100));
    Bytes expect = pattern(3000, 0);
    Bytes second = pattern(3000, 100);
    expect.insert(expect.end(), second.begin(), second.end());
    expect.erase(expect.begin(), expect.end() - SIM_TOOL_LOOPBACK_SIZE);
    EXPECT_EQ(expect, data(10000));

    const Bytes big = pattern(5000, 7);
    write(big);
    EXPECT_EQ(Bytes(big.end() - SIM_TOOL_LOOPBACK_SIZE, big.end()), data(10000));
}

TEST_F(SimToolTest, WriteLongerThanDataPhaseSendsTheRestToLoopBack) {
    write(commandBlock(kSend, 1, 4, 0));
    EXPECT_EQ(7u, write(pattern(7, 1)));
    EXPECT_EQ(pattern(4, 1), Bytes(memory.begin(), memory.begin() + 4));
    EXPECT_EQ(0xEE, memory[4]);
    EXPECT_EQ(statusRecord(kSend, 1, SIM_TOOL_OK, 4), status());
    EXPECT_EQ(pattern(3, 5), data(16));
}

TEST_F(SimToolTest, BlockLookalikeInSendDataIsData) {
    const Bytes lookalike = commandBlock(kReceive, 9, 1, 0);
    write(commandBlock(kSend, 1, 18, 0));
    write(lookalike);
    EXPECT_EQ(lookalike, Bytes(memory.begin(), memory.begin() + 18));
    EXPECT_EQ(statusRecord(kSend, 1, SIM_TOOL_OK, 18), status());
    EXPECT_EQ(1u, tool->blocksReceived);
}

TEST_F(SimToolTest, NewBlockReplacesPendingOne) {
    write(commandBlock(kReceive, 1, 8, 0));
    write(commandBlock(kControl, 2, 0, 0));
    EXPECT_EQ(statusRecord(kControl, 2, SIM_TOOL_OK, 0), status());
    EXPECT_EQ(SIM_TOOL_NO_BLOCK, status()[2]);
}

TEST_F(SimToolTest, BlockLogKeepsTheLastBlocksNewestFirst) {
    EXPECT_EQ(nullptr, sim_tool_recent_block(tool.get(), 0));
    for (uint32_t i = 0; i < 70; i++) {
        write(commandBlock(kControl, uint8_t(i % 64), 0, i));
    }
    EXPECT_EQ(70u, tool->blocksReceived);
    EXPECT_EQ(commandBlock(kControl, 69 % 64, 0, 69),
              Bytes(sim_tool_recent_block(tool.get(), 0), sim_tool_recent_block(tool.get(), 0) + 18));
    const uint8_t* oldest = sim_tool_recent_block(tool.get(), SIM_TOOL_BLOCK_LOG - 1);
    ASSERT_NE(nullptr, oldest);
    EXPECT_EQ(commandBlock(kControl, 6, 0, 6), Bytes(oldest, oldest + 18));
    EXPECT_EQ(nullptr, sim_tool_recent_block(tool.get(), SIM_TOOL_BLOCK_LOG));
}

TEST_F(SimToolTest, ResetClearsBlockAndLoopBack) {
    write(Bytes{1, 2, 3});
    write(commandBlock(kSend, 1, 4, 0));
    uint32_t error = 0xDEAD;
    ASSERT_EQ(1, sim_tool_reset_transport(tool.get(), &error));
    EXPECT_EQ(0u, error);
    EXPECT_EQ(1u, tool->resets);
    // The write that would have been data is a raw command now.
    write(Bytes{4, 5});
    EXPECT_EQ(SIM_TOOL_NO_BLOCK, status()[2]);
    EXPECT_EQ((Bytes{4, 5}), data(16));
    EXPECT_EQ(0xEE, memory[0]);
}

TEST_F(SimToolTest, FailNextWritesMovesNothing) {
    sim_tool_fail(tool.get(), SIM_TOOL_OP_WRITE, 2, 31);
    expectWriteFails(commandBlock(kSend, 1, 4, 0), 31);
    expectWriteFails(Bytes{1, 2, 3, 4}, 31);
    EXPECT_EQ(0u, tool->blocksReceived);
    EXPECT_TRUE(data(16).empty());
    EXPECT_EQ(SIM_TOOL_NO_BLOCK, status()[2]);
    write(commandBlock(kSend, 2, 4, 0));  // the script ran out
    EXPECT_EQ(1u, tool->blocksReceived);
}

TEST_F(SimToolTest, FailAlwaysUntilCleared) {
    sim_tool_fail(tool.get(), SIM_TOOL_OP_READ, SIM_TOOL_ALWAYS, 6);
    write(Bytes{1, 2});
    for (int i = 0; i < 5; i++) {
        expectReadFails(SIM_TOOL_READ_PIPE, 6);
    }
    status();  // other pipes are not affected
    sim_tool_clear_faults(tool.get());
    EXPECT_EQ((Bytes{1, 2}), data(16));
}

TEST_F(SimToolTest, FailedStatusReadKeepsTheBlock) {
    sim_tool_fail(tool.get(), SIM_TOOL_OP_STATUS, 1, 121);
    write(commandBlock(kControl, 3, 0, 0));
    expectReadFails(SIM_TOOL_STATUS_PIPE, 121);
    EXPECT_EQ(statusRecord(kControl, 3, SIM_TOOL_OK, 0), status());
}

TEST_F(SimToolTest, FailedResetResetsNothing) {
    sim_tool_fail(tool.get(), SIM_TOOL_OP_RESET, 1, 22);
    write(Bytes{1});
    uint32_t error = 0;
    EXPECT_EQ(0, sim_tool_reset_transport(tool.get(), &error));
    EXPECT_EQ(22u, error);
    EXPECT_EQ(0u, tool->resets);
    EXPECT_EQ((Bytes{1}), data(4));
    EXPECT_EQ(1, sim_tool_reset_transport(tool.get(), &error));
}

TEST_F(SimToolTest, ShortWriteTakesAllButReportsLess) {
    sim_tool_short(tool.get(), SIM_TOOL_OP_WRITE, 2, 5);
    EXPECT_EQ(5u, write(commandBlock(kSend, 1, 8, 0)));
    EXPECT_EQ(5u, write(pattern(8, 1)));
    EXPECT_EQ(statusRecord(kSend, 1, SIM_TOOL_OK, 8), status());
    EXPECT_EQ(pattern(8, 1), Bytes(memory.begin(), memory.begin() + 8));
    EXPECT_EQ(3u, write(Bytes{1, 2, 3}));  // the script ran out
}

TEST_F(SimToolTest, ShortReadLeavesTheRestForLater) {
    const Bytes payload = pattern(8, 0x10);
    std::copy(payload.begin(), payload.end(), memory.begin() + 16);
    sim_tool_short(tool.get(), SIM_TOOL_OP_READ, 1, 3);
    write(commandBlock(kReceive, 1, 8, 16));
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 3), data(8));
    EXPECT_EQ(Bytes(payload.begin() + 3, payload.end()), data(8));
    EXPECT_EQ(statusRecord(kReceive, 1, SIM_TOOL_OK, 8), status());
}

TEST_F(SimToolTest, ShortStatusDeliversPartAndEndsTheBlock) {
    sim_tool_short(tool.get(), SIM_TOOL_OP_STATUS, SIM_TOOL_ALWAYS, 3);
    write(commandBlock(kControl, 4, 0, 0));
    EXPECT_EQ((Bytes{kControl, 0xC4, SIM_TOOL_OK}), status());
    EXPECT_EQ((Bytes{0xFF, 0, SIM_TOOL_NO_BLOCK}), status());
}

TEST_F(SimToolTest, MalformedRequestsFailWithoutUsingFaults) {
    sim_tool_fail(tool.get(), SIM_TOOL_OP_WRITE, 1, 31);
    uint32_t reported = 0, delivered = 0, error = 0;
    EXPECT_EQ(0, sim_tool_write(tool.get(), nullptr, 4, &reported, &error));
    EXPECT_EQ(uint32_t(SIM_TOOL_INVALID_PARAMETER), error);
    uint8_t out[4];
    EXPECT_EQ(0, sim_tool_read(tool.get(), 3, out, 4, &delivered, &error));
    EXPECT_EQ(uint32_t(SIM_TOOL_INVALID_PARAMETER), error);
    EXPECT_EQ(0, sim_tool_read(tool.get(), SIM_TOOL_READ_PIPE, nullptr, 4, &delivered, &error));
    EXPECT_EQ(uint32_t(SIM_TOOL_INVALID_PARAMETER), error);
    expectWriteFails(Bytes{1}, 31);  // the fault is still there
    // Null result pointers are allowed.
    EXPECT_EQ(1, sim_tool_write(tool.get(), out, 2, nullptr, nullptr));
}

}  // namespace
