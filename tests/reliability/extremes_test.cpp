// Extreme values of lengths, unit sizes, addresses, status lengths, counts and
// request types. The library's own arithmetic must stay in range (chunks,
// address steps, copy counts) and no call may write past what it may write.
#include <limits.h>

#include "bad_input.h"
#include "core/shared_state.h"
#include "zevrlink.h"

namespace zevr_rel {
namespace {

// Joins four bytes, lowest first, so 64 00 00 00 in hex reads as 100. Going byte by byte keeps the
// result the same on a host of either byte order and lets the fields of a command block start at
// any offset.
uint32_t le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
// The counter lies in the shared region, so it is read atomically. It runs modulo 64, which is why
// the tests compare it with (before + blocks) % 64 and not with a plain sum.
uint32_t sequence_now() { return __atomic_load_n(&zevr::core::shared().sequence, __ATOMIC_SEQ_CST); }

// The tests measure each call from outside: they note the tool's block count and the shared
// sequence, make the call, then compare the differences with what the call should have announced.
class Extremes : public ChannelsOfEveryKind {
protected:
    SimTool* tool() const { return world_.devices().tool; }

    // The command blocks of the last count chunks, oldest first.
    std::vector<const uint8_t*> last_blocks(uint32_t count) const {
        std::vector<const uint8_t*> blocks;
        // Index 0 is the newest block, so counting down gives the oldest first: a count of 3 asks
        // for 2, 1 and 0. A count of 0 gives an empty list.
        for (uint32_t i = count; i > 0; --i) blocks.push_back(sim_tool_recent_block(tool(), i - 1));
        return blocks;
    }
};

// The chunks a framed transfer announced must cover the block exactly, each
// within the largest chunk and, but the last, a whole number of units, with
// the address moving by the units of the chunk before (modulo 2^32).
std::string chunk_problems(const std::vector<const uint8_t*>& blocks, uint32_t length, uint32_t address,
                           uint32_t unit) {
    // Summed in 64 bits, so chunks that cover too much cannot wrap round to the expected 32-bit
    // length and pass.
    uint64_t covered = 0;
    uint32_t expectedAddress = address;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const uint8_t* block = blocks[i];
        if (!block) return "a block is missing";
        // The chunk length is read at offset 2 of the block and the address at offset 6, both
        // little-endian.
        const uint32_t chunk = le32(block + 2);
        if (chunk == 0 || chunk > ZEVR_MAX_CHUNK) return "chunk of " + std::to_string(chunk) + " bytes";
        // The last chunk may end inside a unit, as the length need not be a multiple of it. The
        // test for unit > 1 comes before the remainder, so a unit of 0 never divides.
        if (i + 1 < blocks.size() && unit > 1 && chunk % unit != 0) return "chunk ends inside a unit";
        if (le32(block + 6) != expectedAddress) return "chunk " + std::to_string(i) + " at a wrong address";
        // The address counts units, not bytes: with unit 4, a chunk of 65532 bytes moves it by
        // 16383, and from 0xFFFFFFF0 the unsigned sum wraps to 0x3FEF. A unit of 0 leaves the
        // address where it was for the next chunk.
        expectedAddress += unit ? chunk / unit : 0;
        covered += chunk;
    }
    if (covered != length) return "chunks cover " + std::to_string(covered) + " of " + std::to_string(length);
    return "";
}

TEST_F(Extremes, FramedLengthsUnitSizesAndAddresses) {
    const uint32_t units[] = {0,    1,     2,     3,     4,     7,     8,     16,    255,     256,
                              4096, 32767, 32768, 65533, 65534, 65535, 65536, 65537, 0x1FFFF, 0xFFFFFFFFu};
    const uint32_t lengths[] = {0, 1, 65533, 65534, 65535, 131068, 131069, 196603};
    const uint32_t addresses[] = {0, 0xFFFFFFF0u};
    int calls = 0;
    for (const Export e : {Export::SendData, Export::ReceiveData}) {
        for (const uint32_t unitArgument : units) {
            for (const uint32_t length : lengths) {
                for (const uint32_t address : addresses) {
                    SCOPED_TRACE(std::string(export_name(e)) + " length " + std::to_string(length) + " unit " +
                                 std::to_string(unitArgument) + " address " + std::to_string(address));
                    CallArgs a(length);
                    a.unitSize = unitArgument;
                    a.address = address;
                    const uint32_t blocksBefore = tool()->blocksReceived;
                    const uint32_t sequenceBefore = sequence_now();
                    const int32_t result = call_export(e, channel_of(Kind::Usb), a);
                    ++calls;
                    const uint32_t unit = unitArgument & 0xFFFF;  // only the low 16 bits count
                    const uint32_t blocks = tool()->blocksReceived - blocksBefore;
                    EXPECT_EQ(a.errorOut, 0u);
                    if (length == 0 || unit == 65535) {
                        EXPECT_EQ(result, length == 0 ? 0 : ZEVR_ERR_NOT_OFFERED);
                        EXPECT_EQ(blocks, 0u);
                        EXPECT_EQ(sequence_now(), sequenceBefore);
                    } else {
                        // A chunk out of the tool's memory receives nothing, and is still no
                        // failure; past the wrap of the address the tool's memory is there again.
                        if (e == Export::SendData || address == 0) {
                            EXPECT_EQ(result, static_cast<int32_t>(length));
                        } else {
                            EXPECT_GE(result, 0);
                            EXPECT_LE(result, static_cast<int32_t>(length));
                        }
                        EXPECT_EQ(chunk_problems(last_blocks(blocks), length, address, unit), "");
                        EXPECT_EQ((sequenceBefore + blocks) % 64, sequence_now());
                    }
                    EXPECT_EQ(a.buffer.overwrites(e == Export::ReceiveData ? length : 0), "");
                    EXPECT_EQ(a.status.overwrites(length == 0 || unit == 65535 ? 0 : 8), "");
                }
            }
        }
    }
    EXPECT_EQ(calls, 2 * 20 * 8 * 2);
}

TEST_F(Extremes, HugeLengthsEndAtTheFirstFailure) {
    // The caller claims more than its 16 bytes; the first failure must stop
    // the call before the library itself touches any byte of the buffer.
    for (const uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
        for (const Export e : {Export::SendData, Export::ReceiveData}) {
            SCOPED_TRACE(std::string(export_name(e)) + " of " + std::to_string(length) + " bytes");
            GuardedBuffer buffer(16);
            uint8_t status[8];
            int32_t statusLength = 8;
            uint32_t error = 0;

            // The command block write fails.
            sim_tool_fail(tool(), SIM_TOOL_OP_WRITE, 1, 31);
            uint32_t before = sequence_now();
            int32_t result = e == Export::SendData ? ZEVORCommSendData(channel_of(Kind::Usb), nullptr, buffer.data(),
                                                                       length, 0, 2, status, &statusLength, &error)
                                                   : ZEVORCommReceiveData(channel_of(Kind::Usb), nullptr, buffer.data(),
                                                                          length, 0, 2, status, &statusLength, &error);
            EXPECT_EQ(result, ZEVR_ERR_COMMAND_WRITE);
            EXPECT_EQ(error, 31u);
            EXPECT_EQ((before + 1) % 64, sequence_now());

            // The data step of the first chunk fails: its status is still read, then the call ends.
            standin::fail(standin::Call::DeviceIoControl, 31, 1, 1);
            before = sequence_now();
            result = e == Export::SendData ? ZEVORCommSendData(channel_of(Kind::Usb), nullptr, buffer.data(), length, 0,
                                                               2, status, &statusLength, &error)
                                           : ZEVORCommReceiveData(channel_of(Kind::Usb), nullptr, buffer.data(), length,
                                                                  0, 2, status, &statusLength, &error);
            EXPECT_EQ(result, e == Export::SendData ? ZEVR_ERR_DATA_WRITE : ZEVR_ERR_DATA_READ);
            EXPECT_EQ(error, 0u);
            EXPECT_EQ(statusLength, 8);
            EXPECT_EQ((before + 1) % 64, sequence_now());
            EXPECT_EQ(buffer.overwrites(0), "");
            bad_input_calls() += 2;
        }
    }
}

TEST_F(Extremes, StatusAndReplyLengths) {
    const int32_t lengths[] = {INT_MIN, -100, -1, 0, 1, 7, 8, 9, 100, INT_MAX};
    for (const int32_t statusLength : lengths) {
        // The status is 8 bytes, and a negative length counts as no room: -100 gives 0, 7 gives 7
        // and 100 gives 8.
        const size_t copied = static_cast<size_t>(std::min(std::max(statusLength, 0), 8));
        for (const Export e : {Export::SendData, Export::ReceiveData, Export::SendControl}) {
            SCOPED_TRACE(std::string(export_name(e)) + " with status length " + std::to_string(statusLength));
            CallArgs a(10);
            a.statusLength = statusLength;
            EXPECT_GE(call_export(e, channel_of(Kind::Usb), a), 0);
            // The length is written back as the number of bytes copied, so INT_MIN returns as 0
            // and INT_MAX as 8.
            EXPECT_EQ(a.statusLength, static_cast<int32_t>(copied));
            EXPECT_EQ(a.status.overwrites(copied), "");

            // A failed status read copies nothing and leaves the length.
            CallArgs failing(10);
            failing.statusLength = statusLength;
            sim_tool_fail(tool(), SIM_TOOL_OP_STATUS, 1, 31);
            EXPECT_EQ(call_export(e, channel_of(Kind::Usb), failing), ZEVR_ERR_STATUS_READ);
            EXPECT_EQ(failing.statusLength, statusLength);
            EXPECT_EQ(failing.status.overwrites(0), "");
        }
        // The serial line's record is 12 bytes; the reply length is taken as unsigned.
        SCOPED_TRACE("serial clear-errors with reply length " + std::to_string(statusLength));
        CallArgs a(0);
        a.controlRequest = ZEVR_SERIAL_CLEAR_ERRORS;
        a.statusLength = statusLength;
        EXPECT_EQ(call_export(Export::SendControl, channel_of(Kind::Serial), a), 0);
        EXPECT_EQ(a.statusLength, statusLength);
        // Unlike the USB status, a negative length means plenty of room here: -1 becomes
        // 0xFFFFFFFF, and the whole 12-byte record may be copied. A length of 7 still limits the
        // copy to 7, and the caller's length is left as it was in each case.
        EXPECT_EQ(a.status.overwrites(std::min<size_t>(static_cast<uint32_t>(statusLength), 12)), "");
    }
}

TEST_F(Extremes, RawLengthsAtTheEdges) {
    const uint16_t port = 0x378;
    for (const Kind k : {Kind::Serial, Kind::Usb, Kind::Port}) {
        for (const Export e : {Export::WriteData, Export::ReadData, Export::ReadStatus}) {
            // Pairs of export and channel kind that are refused outright are skipped, because a
            // length of 0 would not decide their result.
            if (refusal(e, k) != 0) continue;
            SCOPED_TRACE(std::string(export_name(e)) + " of 0 bytes on " + kind_name(k));
            CallArgs a(0);
            standin::record_clear();
            EXPECT_EQ(call_export(e, channel_of(k), a), 0);
            EXPECT_EQ(a.buffer.overwrites(0), "");
            // The byte loop has no byte to move, so no request.
            if (k == Kind::Port) {
                EXPECT_EQ(standin::record_total(), 0u);
            }
        }
    }
    // A command buffer without room for the status field is refused whole.
    for (uint32_t length = 0; length <= 6; ++length) {
        SCOPED_TRACE("port command of " + std::to_string(length) + " bytes");
        GuardedBuffer buffer(length, 0);
        uint32_t error = 0xDEAD;
        standin::record_clear();
        const int32_t result = ZEVORCommWriteCommand(channel_of(Kind::Port), nullptr, buffer.data(), length, &error);
        ++bad_input_calls();
        EXPECT_EQ(result, length < 6 ? ZEVR_ERR_NULL_POINTER : 6);
        // A refusal for lack of room puts the channel number in the error, not a platform error
        // code. Length 5 is refused this way without a platform request; length 6 passes with one
        // request and error 0.
        EXPECT_EQ(error, length < 6 ? static_cast<uint32_t>(channel_of(Kind::Port)) : 0u);
        EXPECT_EQ(standin::record_total(), length < 6 ? 0u : 1u);
        EXPECT_EQ(buffer.overwrites(length < 6 ? 0 : length), "");
    }
    // Reads with less room than the tool has: only the room is written.
    for (const uint32_t room : {1u, 3u, 7u}) {
        SCOPED_TRACE("USB reads into " + std::to_string(room) + " bytes");
        uint8_t raw[8] = {0x55, 1, 2, 3, 4, 5, 6, 7};
        ASSERT_EQ(ZEVORCommWriteData(channel_of(Kind::Usb), &port, raw, 8, nullptr), 8);
        GuardedBuffer data(room), status(room);
        EXPECT_EQ(ZEVORCommReadData(channel_of(Kind::Usb), nullptr, data.data(), room, nullptr),
                  static_cast<int32_t>(room));
        EXPECT_EQ(ZEVORCommReadStatus(channel_of(Kind::Usb), nullptr, status.data(), room, nullptr),
                  static_cast<int32_t>(room));
        EXPECT_EQ(data.overwrites(room), "");
        EXPECT_EQ(status.overwrites(room), "");
        // Takes out what the short read left, so that the next pass starts with an empty tool:
        // with room for 3, 5 of the 8 bytes remain. It also shows that the status read took none
        // of the data.
        ASSERT_EQ(ZEVORCommReadData(channel_of(Kind::Usb), nullptr, raw, 8, nullptr), static_cast<int32_t>(8 - room));
        bad_input_calls() += 4;
    }
}

TEST_F(Extremes, InfoCounts) {
    const int32_t counts[] = {INT_MIN, -1, 0, 1, 35, 36, 37, 64, INT_MAX};
    for (const int32_t count : counts) {
        SCOPED_TRACE("info with count " + std::to_string(count));
        // The buffer is as large as the count claims, but at most 64 bytes. That is enough for
        // INT_MAX too, since no more than 36 bytes may be written.
        GuardedBuffer text(static_cast<size_t>(std::min(std::max(count, 0), 64)));
        int32_t inOut = count;
        EXPECT_EQ(ZEVORCommInfo(reinterpret_cast<char*>(text.data()), &inOut), 0);
        ++bad_input_calls();
        // The count is only ever lowered to 36: 64 comes back as 36, while 35 and the negative
        // counts come back unchanged.
        EXPECT_EQ(inOut, count >= 36 ? 36 : count);
        EXPECT_EQ(text.overwrites(static_cast<size_t>(std::min(std::max(count, 0), 36))), "");
    }
}

TEST_F(Extremes, RequestTypesNotOffered) {
    for (const int32_t request : {INT_MIN, -1, 3, 4, 1000, INT_MAX}) {
        SCOPED_TRACE("request " + std::to_string(request));
        standin::record_clear();
        uint32_t error = 0;
        // The two exports report the same unknown request differently: the command write as a
        // failed write, the control call as not offered.
        EXPECT_EQ(ZEVORCommWriteCommand(channel_of(Kind::Serial), &request, nullptr, 0, &error),
                  ZEVR_ERR_COMMAND_WRITE);
        CallArgs a(0);
        a.controlRequest = request;
        EXPECT_EQ(call_export(Export::SendControl, channel_of(Kind::Serial), a), ZEVR_ERR_NOT_OFFERED);
        EXPECT_EQ(a.status.overwrites(0), "");
        EXPECT_EQ(standin::record_total(), 0u) << "no platform call for a request not offered";
        ++bad_input_calls();
    }
    for (const int32_t request : {INT_MIN, -1, 1, 2, 3, INT_MAX}) {
        SCOPED_TRACE("USB request " + std::to_string(request));
        standin::record_clear();
        const uint32_t before = sequence_now();
        CallArgs a(0);
        a.controlRequest = request;
        EXPECT_EQ(call_export(Export::SendControl, channel_of(Kind::Usb), a), ZEVR_ERR_NOT_OFFERED);
        // The request is refused before a block is numbered, so the sequence stands still, and the
        // status length keeps the 8 it came with.
        EXPECT_EQ(sequence_now(), before);
        EXPECT_EQ(a.statusLength, 8);
        EXPECT_EQ(a.status.overwrites(0), "");
        EXPECT_EQ(standin::record_total(), 0u);
    }
    EXPECT_EQ(joined_audit(), "");
}

}  // namespace
}  // namespace zevr_rel
