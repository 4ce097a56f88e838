// The four raw primitives on serial and USB channels, and how every other kind
// refuses them: results, error-out values, and the platform calls they make
// (one each at most, on the caller's own buffer).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "channel_kinds_fixture.h"
#include "platform/platform.h"

namespace zevr_test {
namespace {

using standin::Call;
using Bytes = std::vector<uint8_t>;

// Names the primitive under test, so that one table row or loop can drive any of the four entry
// points through call_raw. The expected platform call, IOCTL code and pipe selector are then
// worked out from it.
enum class Raw { WriteCommand, WriteData, ReadData, ReadStatus };
// Tables below take the whole array as the pointer range kAllRaw to kAllRaw + 4, so the literal 4
// there must change together with this list.
const Raw kAllRaw[] = {Raw::WriteCommand, Raw::WriteData, Raw::ReadData, Raw::ReadStatus};

const char* raw_name(Raw raw) {
    switch (raw) {
    case Raw::WriteCommand: return "WriteCommand";
    case Raw::WriteData: return "WriteData";
    case Raw::ReadData: return "ReadData";
    case Raw::ReadStatus: return "ReadStatus";
    }
    return "?";
}

// Tells the direction of a primitive. The serial test picks WriteFile or ReadFile by it, the USB
// test the pipe-write or pipe-read code.
bool writes(Raw raw) { return raw == Raw::WriteCommand || raw == Raw::WriteData; }

// Calls the chosen entry point with the arguments in its order. The request reaches WriteCommand
// alone; the other three get null in that place whatever the caller passed, so a test can hand the
// same request to each primitive in a loop.
int32_t call_raw(Raw raw, int32_t channel, void* buffer, uint32_t length, uint32_t* errorOut,
                 const int32_t* request = nullptr) {
    switch (raw) {
    case Raw::WriteCommand: return ZEVORCommWriteCommand(channel, request, buffer, length, errorOut);
    case Raw::WriteData: return ZEVORCommWriteData(channel, nullptr, buffer, length, errorOut);
    case Raw::ReadData: return ZEVORCommReadData(channel, nullptr, buffer, length, errorOut);
    case Raw::ReadStatus: return ZEVORCommReadStatus(channel, nullptr, buffer, length, errorOut);
    }
    // Reached only with a value outside the enum, since each enumerator returns from the switch.
    return 0;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class RawIo : public ChannelKindsTest {};

TEST_F(RawIo, RefusingKindsMakeNoPlatformCallAndClearTheErrorOut) {
    struct Case {
        int32_t channel;
        int32_t expected;
        std::vector<Raw> primitives;
    };
    const std::vector<Case> cases = {
        {-1, ZEVR_ERR_CHANNEL, {kAllRaw, kAllRaw + 4}},
        {50, ZEVR_ERR_CHANNEL, {kAllRaw, kAllRaw + 4}},
        {kFree, ZEVR_ERR_CHANNEL, {kAllRaw, kAllRaw + 4}},
        {kLpt, ZEVR_ERR_CHANNEL, {kAllRaw, kAllRaw + 4}},
        {kReserved, ZEVR_ERR_NOT_OFFERED, {kAllRaw, kAllRaw + 4}},
        {kPort, ZEVR_ERR_NOT_OFFERED, {Raw::ReadStatus}},
    };
    uint8_t buffer[16] = {};
    for (const Case& c : cases) {
        for (Raw raw : c.primitives) {
            // A null buffer is refused by the kind, not as a missing pointer.
            for (void* data : {static_cast<void*>(buffer), static_cast<void*>(nullptr)}) {
                SCOPED_TRACE(testing::Message()
                             << raw_name(raw) << " channel " << c.channel << (data ? " with buffer" : " null buffer"));
                standin::record_clear();
                uint32_t error;
                const int32_t result = with_and_without_error_out(
                    [&](uint32_t* errorOut) { return call_raw(raw, c.channel, data, sizeof(buffer), errorOut); },
                    &error);
                EXPECT_EQ(result, c.expected);
                EXPECT_EQ(error, 0u);
                EXPECT_EQ(standin::record_count(), 0u);
            }
        }
    }
}

TEST_F(RawIo, MissingBufferGivesTheChannelNumberWithoutAPlatformCall) {
    struct Case {
        int32_t channel;
        Raw raw;
    };
    const Case cases[] = {
        {kSerial, Raw::WriteData}, {kSerial, Raw::ReadData}, {kSerial, Raw::ReadStatus}, {kUsb, Raw::WriteCommand},
        {kUsb, Raw::WriteData},    {kUsb, Raw::ReadData},    {kUsb, Raw::ReadStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << raw_name(c.raw) << " channel " << c.channel);
        standin::record_clear();
        uint32_t error;
        const int32_t result = with_and_without_error_out(
            [&](uint32_t* errorOut) { return call_raw(c.raw, c.channel, nullptr, 8, errorOut); }, &error);
        EXPECT_EQ(result, ZEVR_ERR_NULL_POINTER);
        EXPECT_EQ(error, static_cast<uint32_t>(c.channel));
        EXPECT_EQ(standin::record_count(), 0u);
    }
}

// ---- serial -------------------------------------------------------------------

TEST_F(RawIo, SerialWritesAndReadsHandTheCallersBufferToOneLineCall) {
    const int32_t purge = ZEVR_SERIAL_PURGE;  // ignored when a buffer is given
    for (Raw raw : kAllRaw) {
        SCOPED_TRACE(raw_name(raw));
        Bytes data = {0x10, 0x20, 0x30, 0x40, 0x50};
        const Call call = writes(raw) ? Call::WriteFile : Call::ReadFile;
        struct Case {
            uint32_t length;
            uint32_t lineLimit;  // the most the line moves: a short write, or what the peer queued
            int32_t expected;
        };
        // With length 5 and limit 2, a write delivers 0x10 0x20 and returns 2, and a read fills
        // two bytes and returns 2. Limit 0 shows that moving nothing is a result of 0 and no
        // failure. Length 0 must still make its one platform call, although five bytes could move.
        const Case cases[] = {{5, 5, 5}, {5, 2, 2}, {5, 0, 0}, {0, 5, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "length " << c.length << " line limit " << c.lineLimit);
            uint32_t error;
            const int32_t result = with_and_without_error_out(
                [&](uint32_t* errorOut) {
                    // Each pass starts from an empty line in both directions. The zero-length read
                    // leaves its five queued bytes behind, and without the drain the next pass
                    // would read those before its own.
                    standin::clear_peer_received(line_);
                    Bytes dummy(8);
                    while (standin::peer_queued(line_)) ZEVORCommReadData(kSerial, nullptr, dummy.data(), 8, nullptr);
                    if (writes(raw)) {
                        standin::short_writes(line_, 1, c.lineLimit);
                    } else {
                        // The 0xEE fill marks bytes the read did not touch. It is renewed in each
                        // pass, since the pass before has put peer bytes into the same vector.
                        data.assign(5, 0xEE);
                        const uint8_t peer[] = {1, 2, 3, 4, 5};
                        standin::peer_send(line_, peer, c.lineLimit);
                    }
                    // Comes after the preparation, because the draining reads above go through the
                    // library as well and would otherwise be counted with the call under test.
                    standin::record_clear();
                    const int32_t r = call_raw(raw, kSerial, data.data(), c.length, errorOut, &purge);
                    const std::vector<standin::CallEntry> made = calls();
                    EXPECT_EQ(made.size(), 1u);
                    // The lambda returns a value, so a gtest ASSERT, which returns void, cannot be
                    // used in it. This check keeps made[0] from being read when the record is
                    // empty.
                    if (made.size() == 1) {
                        EXPECT_EQ(made[0].call, call);
                        if (writes(raw)) {
                            EXPECT_EQ(made[0].input, data.data());
                            EXPECT_EQ(made[0].inputSize, c.length);
                        } else {
                            EXPECT_EQ(made[0].output, data.data());
                            EXPECT_EQ(made[0].outputSize, c.length);
                        }
                    }
                    // An error code is negative, and cast to unsigned it would become a huge
                    // offset into the vectors below; it counts as no bytes moved.
                    const uint32_t moved = r > 0 ? static_cast<uint32_t>(r) : 0;
                    if (writes(raw)) {
                        EXPECT_EQ(standin::peer_received(line_), Bytes(data.begin(), data.begin() + moved));
                    } else {
                        Bytes expected = {1, 2, 3, 4, 5};
                        // Checks the tail as well as the data: after two bytes the buffer must be
                        // 1, 2, 0xEE, 0xEE, 0xEE, so a read that writes past its count fails here.
                        std::fill(expected.begin() + moved, expected.end(), 0xEE);
                        EXPECT_EQ(data, expected);
                    }
                    return r;
                },
                &error);
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(error, 0u);
        }
    }
    // WriteCommand was given the purge request in each of its passes. No purge on the line proves
    // that a buffer takes precedence over the request.
    EXPECT_TRUE(standin::purges(line_).empty());
}

TEST_F(RawIo, SerialFailuresReturnThePrimitivesCodeWithTheSystemError) {
    constexpr uint32_t kDeviceError = 1117;  // ERROR_IO_DEVICE
    const struct {
        Raw raw;
        Call call;
        int32_t expected;
    } cases[] = {
        {Raw::WriteCommand, Call::WriteFile, ZEVR_ERR_COMMAND_WRITE},
        {Raw::WriteData, Call::WriteFile, ZEVR_ERR_DATA_WRITE},
        {Raw::ReadData, Call::ReadFile, ZEVR_ERR_DATA_READ},
        {Raw::ReadStatus, Call::ReadFile, ZEVR_ERR_STATUS_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(raw_name(c.raw));
        uint8_t buffer[4] = {1, 2, 3, 4};
        uint32_t error;
        const int32_t result = with_and_without_error_out(
            [&](uint32_t* errorOut) {
                // Armed inside the lambda, because the helper calls it more than once and an
                // injected failure serves one call: the plain call after the helper succeeds
                // without anything being reset.
                standin::fail(c.call, kDeviceError);
                return call_raw(c.raw, kSerial, buffer, sizeof(buffer), errorOut);
            },
            &error);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(error, kDeviceError);
        // The channel stays usable.
        EXPECT_GE(call_raw(c.raw, kSerial, buffer, sizeof(buffer), &error), 0);
        // The variable still held the device error from the failed call, so zero here shows that
        // success overwrites the error-out.
        EXPECT_EQ(error, 0u);
    }
}

TEST_F(RawIo, SerialCommandWithoutBufferPerformsTheLineRequest) {
    struct Case {
        int32_t request;
        uint32_t length;  // the function code or purge flags, passed unchanged
        Call call;
    };
    const Case cases[] = {
        {ZEVR_SERIAL_ESCAPE, 5, Call::EscapeCommFunction},  // SETDTR
        {ZEVR_SERIAL_ESCAPE, 8, Call::EscapeCommFunction},  // SETBREAK
        {ZEVR_SERIAL_PURGE, 0x0A, Call::PurgeComm},         // TXCLEAR | RXABORT
        {ZEVR_SERIAL_PURGE, 0, Call::PurgeComm},           {ZEVR_SERIAL_CLEAR_ERRORS, 0x1234, Call::ClearCommError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << c.request << " length " << c.length);
        uint32_t error;
        const int32_t result = with_and_without_error_out(
            [&](uint32_t* errorOut) {
                standin::record_clear();
                const int32_t r = ZEVORCommWriteCommand(kSerial, &c.request, nullptr, c.length, errorOut);
                const std::vector<standin::CallEntry> made = calls();
                EXPECT_EQ(made.size(), 1u);
                if (made.size() == 1) {
                    EXPECT_EQ(made[0].call, c.call);
                    if (c.call == Call::EscapeCommFunction) {
                        EXPECT_EQ(made[0].escapeFunction, c.length);
                    } else if (c.call == Call::PurgeComm) {
                        EXPECT_EQ(made[0].purgeFlags, c.length);
                    }
                }
                return r;
            },
            &error);
        EXPECT_EQ(result, ZEVR_SERIAL_REQUEST_DONE);
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(standin::escapes(line_), (std::vector<uint32_t>{5, 5, 8, 8}));
    EXPECT_EQ(standin::purges(line_), (std::vector<uint32_t>{0x0A, 0x0A, 0, 0}));
}

// The one request whose success can leave a nonzero error-out: the result is 1 and the value is
// the line's error flags, not a system error.
TEST_F(RawIo, SerialClearErrorsPutsTheLineErrorFlagsInTheErrorOut) {
    constexpr uint32_t kFramingError = 0x8;  // CE_FRAME
    const int32_t clear = ZEVR_SERIAL_CLEAR_ERRORS;
    uint32_t error = 0xDEAD;

    standin::raise_line_errors(line_, kFramingError);
    EXPECT_EQ(ZEVORCommWriteCommand(kSerial, &clear, nullptr, 0, &error), 1);
    EXPECT_EQ(error, kFramingError);
    // The flags live in the call's own storage, not in the caller's value.
    const std::vector<standin::CallEntry> made = calls_of(Call::ClearCommError);
    // The record is not cleared in this test, so a count of one covers the calls made since it was
    // last emptied, not just the line above.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(made[0].countOut, nullptr);
    EXPECT_NE(made[0].countOut, static_cast<void*>(&error));
    EXPECT_NE(made[0].output, nullptr);

    // Reading them cleared them.
    EXPECT_EQ(ZEVORCommWriteCommand(kSerial, &clear, nullptr, 0, &error), 1);
    EXPECT_EQ(error, 0u);

    // Flags are pending again, now 0x8 and 0x2 together, so the call has something to report while
    // the caller gives no place for it. It must succeed and must not write through the null
    // pointer.
    standin::raise_line_errors(line_, kFramingError | 0x2);
    EXPECT_EQ(ZEVORCommWriteCommand(kSerial, &clear, nullptr, 0, nullptr), 1);
}

TEST_F(RawIo, SerialLineRequestFailuresReturnMinus6WithTheSystemError) {
    const int32_t escape = ZEVR_SERIAL_ESCAPE, purge = ZEVR_SERIAL_PURGE, clear = ZEVR_SERIAL_CLEAR_ERRORS;
    const struct {
        // A pointer, because that is how the library takes the request; the named constants above
        // give the table something to point at.
        const int32_t* request;
        uint32_t length;
        Call injected;  // Count: the line itself refuses the value
        uint32_t expectedError;
    } cases[] = {
        {&escape, 5, Call::EscapeCommFunction, 31},
        {&escape, 0, Call::Count, standin::kErrorInvalidParameter},  // no such function code
        {&purge, 0x0A, Call::PurgeComm, 1117},
        {&purge, 0x100, Call::Count, standin::kErrorInvalidParameter},
        {&clear, 0, Call::ClearCommError, 1167},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << *c.request << " length " << c.length);
        uint32_t error;
        const int32_t result = with_and_without_error_out(
            [&](uint32_t* errorOut) {
                // Only the rows with an injected call need arming, and they need it in each pass.
                // For Count the value itself makes the line refuse, such as function code 0 or
                // purge flags 0x100.
                if (c.injected != Call::Count) standin::fail(c.injected, c.expectedError);
                return ZEVORCommWriteCommand(kSerial, c.request, nullptr, c.length, errorOut);
            },
            &error);
        EXPECT_EQ(result, ZEVR_ERR_COMMAND_WRITE);
        EXPECT_EQ(error, c.expectedError);
    }
}

TEST_F(RawIo, SerialCommandWithoutBufferOrKnownRequestReportsTheThreadsLastError) {
    const int32_t three = 3, minusOne = -1;
    const struct {
        const int32_t* request;
        uint32_t lastError;
    } cases[] = {{&three, standin::kErrorFileNotFound},
                 {nullptr, standin::kErrorInvalidHandle},
                 {&minusOne, standin::kErrorFileNotFound},
                 {&three, standin::kErrorInvalidHandle},
                 {nullptr, standin::kErrorFileNotFound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "last error " << c.lastError);
        // Leave a known last error on this thread with a failing platform call.
        if (c.lastError == standin::kErrorFileNotFound)
            zevr::platform::create_file("no such device", 0xC0000000u, 0, 3, 0);
        else
            zevr::platform::close_handle(0x7FF0);
        ASSERT_EQ(zevr::platform::last_error(), c.lastError);
        standin::record_clear();
        uint32_t error = 0;
        EXPECT_EQ(ZEVORCommWriteCommand(kSerial, c.request, nullptr, 4, &error), ZEVR_ERR_COMMAND_WRITE);
        EXPECT_EQ(error, c.lastError);
        EXPECT_EQ(ZEVORCommWriteCommand(kSerial, c.request, nullptr, 4, nullptr), ZEVR_ERR_COMMAND_WRITE);
        EXPECT_EQ(standin::record_count(), 0u);
    }
}

// ---- USB ----------------------------------------------------------------------

TEST_F(RawIo, UsbPrimitivesMakeOnePipeRequestOnTheCallersBuffer) {
    // Raw bytes outside a block go to the tool's loop-back buffer, which the
    // read pipe hands back.
    uint8_t seed[20];
    // Gives 0x60 to 0x73, twenty different bytes, none of them equal to the 0x55 filler of the
    // receiving buffer.
    for (uint8_t i = 0; i < sizeof(seed); ++i) seed[i] = static_cast<uint8_t>(0x60 + i);

    struct Case {
        Raw raw;
        uint32_t length;
        SimToolOp shortOp;  // SIM_TOOL_OP_COUNT: no short count
        uint32_t shortBytes;
        int32_t expected;
    };
    // The two writes differ on a short transfer: when the driver takes 7 bytes, WriteCommand
    // returns 7 but WriteData returns the 100 it was asked for. ReadData asks for 64 and gets 20,
    // as the loop-back buffer holds just the seed. Length 0 still makes a pipe request.
    const Case cases[] = {
        {Raw::WriteCommand, 18, SIM_TOOL_OP_COUNT, 0, 18},
        {Raw::WriteCommand, 18, SIM_TOOL_OP_WRITE, 7, 7},  // the count the driver reports
        {Raw::WriteCommand, 0, SIM_TOOL_OP_COUNT, 0, 0},
        {Raw::WriteData, 100, SIM_TOOL_OP_COUNT, 0, 100},
        {Raw::WriteData, 100, SIM_TOOL_OP_WRITE, 7, 100},  // the length asked for, whatever the driver says
        {Raw::WriteData, 0, SIM_TOOL_OP_COUNT, 0, 0},
        {Raw::ReadData, 64, SIM_TOOL_OP_COUNT, 0, 20},
        {Raw::ReadData, 64, SIM_TOOL_OP_READ, 5, 5},
        {Raw::ReadData, 0, SIM_TOOL_OP_COUNT, 0, 0},
        {Raw::ReadStatus, 8, SIM_TOOL_OP_COUNT, 0, 8},
        {Raw::ReadStatus, 8, SIM_TOOL_OP_STATUS, 3, 3},
        {Raw::ReadStatus, 0, SIM_TOOL_OP_COUNT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << raw_name(c.raw) << " length " << c.length << " short " << c.shortBytes);
        const uint32_t code = writes(c.raw) ? standin::kIoctlPipeWrite : standin::kIoctlPipeRead;
        // The selector is the four-byte input of the pipe request: 0 for both writes, 8 for data
        // reads and 7 for status reads. A data read and a status read share one IOCTL code and
        // differ in this value alone.
        const uint32_t selector = writes(c.raw) ? 0 : c.raw == Raw::ReadData ? 8 : 7;
        uint32_t error;
        const int32_t result = with_and_without_error_out(
            [&](uint32_t* errorOut) {
                // Refill the loop-back buffer with exactly the seed bytes.
                uint8_t drain[64];
                while (ZEVORCommReadData(kUsb, nullptr, drain, sizeof(drain), nullptr) > 0) {
                }
                ZEVORCommWriteData(kUsb, nullptr, seed, sizeof(seed), nullptr);
                // Set after the refill, whose own write and reads would otherwise run into the
                // short count meant for the call under test.
                if (c.shortOp != SIM_TOOL_OP_COUNT) sim_tool_short(tool_, c.shortOp, 1, c.shortBytes);
                // At 128 bytes it is longer than the largest length in the table, 100, which
                // leaves filler behind the data for the overrun check below.
                Bytes buffer(128, 0x55);  // not a command block: byte 0 is no block type
                standin::record_clear();
                const int32_t r = call_raw(c.raw, kUsb, buffer.data(), c.length, errorOut);
                const std::vector<standin::CallEntry> made = calls();
                EXPECT_EQ(made.size(), 1u);
                if (made.size() == 1) {
                    EXPECT_EQ(made[0].call, Call::DeviceIoControl);
                    EXPECT_EQ(made[0].code, code);
                    EXPECT_EQ(made[0].inputSize, 4u);
                    EXPECT_EQ(selector_of(made[0]), selector);
                    // The caller's buffer is expected in the output place for writes too, since
                    // the input place carries the selector.
                    EXPECT_EQ(made[0].output, buffer.data());
                    EXPECT_EQ(made[0].outputSize, c.length);
                }
                if (c.raw == Raw::ReadData && r > 0) {
                    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + r, seed));
                    // The byte right behind the data must still be filler: after a read of 20 it
                    // is buffer[20], well inside the 128.
                    EXPECT_EQ(buffer[r], 0x55);
                }
                return r;
            },
            &error);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(error, 0u);
    }
}

TEST_F(RawIo, UsbPipeFailuresReturnThePrimitivesCodeWithTheSystemError) {
    constexpr uint32_t kNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
    const struct {
        Raw raw;
        SimToolOp op;
        int32_t expected;
    } cases[] = {
        {Raw::WriteCommand, SIM_TOOL_OP_WRITE, ZEVR_ERR_COMMAND_WRITE},
        {Raw::WriteData, SIM_TOOL_OP_WRITE, ZEVR_ERR_DATA_WRITE},
        {Raw::ReadData, SIM_TOOL_OP_READ, ZEVR_ERR_DATA_READ},
        {Raw::ReadStatus, SIM_TOOL_OP_STATUS, ZEVR_ERR_STATUS_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(raw_name(c.raw));
        uint8_t buffer[8] = {0x55};
        uint32_t error;
        const int32_t result = with_and_without_error_out(
            [&](uint32_t* errorOut) {
                // Armed anew in each pass, on the tool operation behind the primitive: both writes
                // share the write operation, while data and status reads have one each.
                sim_tool_fail(tool_, c.op, 1, kNotConnected);
                return call_raw(c.raw, kUsb, buffer, sizeof(buffer), errorOut);
            },
            &error);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(error, kNotConnected);
        // The same call without a fault must work at once, with no reopening or reset of the
        // channel, and must replace the old error with zero. Any count from 0 up will do, as the
        // test does not control what the read pipe holds.
        EXPECT_GE(call_raw(c.raw, kUsb, buffer, sizeof(buffer), &error), 0);
        EXPECT_EQ(error, 0u);
    }
}

}  // namespace
}  // namespace zevr_test
