// Control requests on serial and USB channels, and the transport reset on
// every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "channel_kinds_fixture.h"
#include "unreadable_memory.h"

namespace zevr_test {
namespace {

using standin::Call;

// Exercises ZEVORCommSendControl and ZEVORCommResetTransportChannel on one open channel of every
// kind, as set up by ChannelKindsTest. The cases check the result and error-out value, then look
// at the recorded platform calls to see what reached the device. USB control requests become
// command blocks and share a sequence number with the data transfers, so the tests plant that
// number first and check it afterwards. Serial requests turn into single line calls, and a reset
// is a bare driver request that leaves the sequence alone.
class ControlRequest : public ChannelKindsTest {};

TEST_F(ControlRequest, KindsWithoutControlSendNothing) {
    const struct {
        int32_t channel;
        int32_t request;
        int32_t expected;
    } cases[] = {
        {-1, 0, ZEVR_ERR_CHANNEL},          {50, 0, ZEVR_ERR_CHANNEL},           {kFree, 0, ZEVR_ERR_NAME_OR_KIND},
        {kPort, 0, ZEVR_ERR_NAME_OR_KIND},  {kLpt, 0, ZEVR_ERR_NAME_OR_KIND},    {kReserved, 0, ZEVR_ERR_NOT_OFFERED},
        {kUsb, 1, ZEVR_ERR_NOT_OFFERED},    {kUsb, 2, ZEVR_ERR_NOT_OFFERED},     {kUsb, -1, ZEVR_ERR_NOT_OFFERED},
        {kSerial, 3, ZEVR_ERR_NOT_OFFERED}, {kSerial, -1, ZEVR_ERR_NOT_OFFERED},
    };
    state().sequence = 33;
    const uint32_t value = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " request " << c.request);
        uint32_t error = 0;
        EXPECT_EQ(refused_before_the_platform(
                      [&](uint8_t* reply, int32_t* replyLength, uint32_t* e) {
                          return ZEVORCommSendControl(c.channel, c.request, &value, nullptr, reply, replyLength, e);
                      },
                      &error),
                  c.expected);
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(state().sequence, 33u);
    EXPECT_EQ(tool_->blocksReceived, 0u);
}

// ---- USB ----------------------------------------------------------------------

TEST_F(ControlRequest, UsbControlBlockAndStatusCopy) {
    // The status is 8 bytes, so a wanted length of 20 is cut to 8 and a negative one counts as 0.
    // The short case still reports 8 bytes copied although the tool delivers just one.
    const struct {
        int32_t wanted;
        int32_t copied;
        bool shortStatus;  // the tool delivers 1 status byte
    } cases[] = {{8, 8, false}, {3, 3, false}, {20, 8, false}, {0, 0, false}, {-3, 0, false}, {8, 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reply length " << c.wanted << (c.shortStatus ? " short status" : ""));
        // The sequence runs from 0 to 63 and is advanced before use, so starting at 63 tests the
        // wrap: the block carries 0xC0 with 0 in its low six bits.
        state().sequence = 63;  // the next value is 0
        if (c.shortStatus) sim_tool_short(tool_, SIM_TOOL_OP_STATUS, 1, 1);
        standin::record_clear();
        uint8_t reply[12];
        std::fill(std::begin(reply), std::end(reply), 0xAA);
        int32_t replyLength = c.wanted;
        uint32_t error = 0xDEAD;
        EXPECT_EQ(ZEVORCommSendControl(kUsb, 0, nullptr, nullptr, reply, &replyLength, &error), 0);
        EXPECT_EQ(error, 0u);
        // The number of bytes copied is stored back through the length pointer, for example 8
        // where 20 were wanted.
        EXPECT_EQ(replyLength, c.copied);

        // The initializer zeroes the other 16 bytes, so the comparison also demands that the rest
        // of the block is empty.
        const uint8_t expectedBlock[18] = {0x02, 0xC0};
        const std::vector<standin::CallEntry> made = calls();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].code, standin::kIoctlPipeWrite);
        EXPECT_EQ(selector_of(made[0]), 0u);
        ASSERT_EQ(made[0].outputBeforeSize, 18u);
        EXPECT_TRUE(std::equal(made[0].outputBefore, made[0].outputBefore + 18, expectedBlock));
        EXPECT_EQ(made[1].code, standin::kIoctlPipeRead);
        EXPECT_EQ(selector_of(made[1]), 7u);
        // All 8 status bytes are read from the pipe even if the caller wants 3 or none; the wanted
        // length limits only the copy.
        EXPECT_EQ(made[1].outputSize, 8u);

        // The tool answers a control block with its type and sequence byte;
        // undelivered bytes read as zero.
        const uint8_t status[8] = {2, static_cast<uint8_t>(c.shortStatus ? 0 : 0xC0), SIM_TOOL_OK, 0, 0, 0, 0, 0};
        // Checks past the copied part as well: with 3 bytes wanted, bytes 3 to 11 must still be
        // 0xAA.
        for (int i = 0; i < 12; ++i) EXPECT_EQ(reply[i], i < c.copied ? status[i] : 0xAA) << "byte " << i;
        EXPECT_EQ(state().sequence, 0u);
    }

    // Without both reply pointers the request still runs and copies nothing.
    uint8_t reply[8] = {0xAA};
    int32_t replyLength = 6;
    // The status is copied only if both the buffer and the length are given. With one of them
    // missing, the other is left as it was.
    EXPECT_EQ(ZEVORCommSendControl(kUsb, 0, nullptr, nullptr, reply, nullptr, nullptr), 0);
    EXPECT_EQ(ZEVORCommSendControl(kUsb, 0, nullptr, nullptr, nullptr, &replyLength, nullptr), 0);
    EXPECT_EQ(reply[0], 0xAA);
    EXPECT_EQ(replyLength, 6);
}

TEST_F(ControlRequest, UsbControlDrawsFromTheTransfersSequence) {
    // Three blocks follow one another from 62: the first transfer takes 63, the control request 0
    // and the second transfer 1.
    state().sequence = 62;
    uint8_t byte = 0;
    ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, &byte, 1, 0, 1, nullptr, nullptr, nullptr), 1);
    // Fetched before the next block is sent, because index 0 is the tool's newest block.
    const uint8_t first = sim_tool_recent_block(tool_, 0)[1];
    ASSERT_EQ(ZEVORCommSendControl(kUsb, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZEVORCommSendData(kUsb, nullptr, &byte, 1, 0, 1, nullptr, nullptr, nullptr), 1);
    const uint8_t second = sim_tool_recent_block(tool_, 0)[1];
    EXPECT_EQ(first, 0xFF);
    // The first byte 0xFF is 255, and (255 + 2) % 64 is 1, giving 0xC1. If control requests had a
    // counter of their own, the second transfer would carry 0xC0.
    EXPECT_EQ(second, 0xC0 | ((first + 2) % 64));
}

TEST_F(ControlRequest, UsbControlFailuresCarryTheSystemError) {
    constexpr uint32_t kError = 1167;
    const struct {
        SimToolOp op;
        int32_t expected;
    } cases[] = {{SIM_TOOL_OP_WRITE, ZEVR_ERR_COMMAND_WRITE}, {SIM_TOOL_OP_STATUS, ZEVR_ERR_STATUS_READ}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        sim_tool_fail(tool_, c.op, 1, kError);
        standin::record_clear();
        uint8_t reply[8] = {0xAA};
        int32_t replyLength = 8;
        uint32_t error = 0;
        EXPECT_EQ(ZEVORCommSendControl(kUsb, 0, nullptr, nullptr, reply, &replyLength, &error), c.expected);
        EXPECT_EQ(error, kError);
        EXPECT_EQ(reply[0], 0xAA);
        EXPECT_EQ(replyLength, 8);
        // A failed block write ends the request after one call, while a failed status read is the
        // second call. In neither case is the reply or its length changed.
        EXPECT_EQ(calls().size(), c.op == SIM_TOOL_OP_WRITE ? 1u : 2u);
    }
}

// ---- serial ---------------------------------------------------------------------

TEST_F(ControlRequest, SerialEscapeAndPurgePassTheValueUnchanged) {
    // Escape function 3 sets RTS. 0x0C joins the purge flags 4 and 8, which clear the output and
    // the input buffer.
    const uint32_t setRts = 3, clearBoth = 0x0C;
    // A null value pointer is passed on as 0. A purge accepts that, but the line refuses an escape
    // function of 0, so the same null gives success in one case and ZEVR_ERR_COMMAND_WRITE in the
    // other.
    const struct {
        int32_t request;
        const uint32_t* value;
        Call call;
        uint32_t passed;
        int32_t expected;
        uint32_t error;
    } cases[] = {
        {ZEVR_SERIAL_ESCAPE, &setRts, Call::EscapeCommFunction, 3, 0, 0},
        {ZEVR_SERIAL_PURGE, &clearBoth, Call::PurgeComm, 0x0C, 0, 0},
        {ZEVR_SERIAL_PURGE, nullptr, Call::PurgeComm, 0, 0, 0},
        // The line knows no escape function 0.
        {ZEVR_SERIAL_ESCAPE, nullptr, Call::EscapeCommFunction, 0, ZEVR_ERR_COMMAND_WRITE,
         standin::kErrorInvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << c.request << " value " << c.passed);
        standin::record_clear();
        uint32_t error = 0xDEAD;
        EXPECT_EQ(ZEVORCommSendControl(kSerial, c.request, c.value, nullptr, nullptr, nullptr, &error), c.expected);
        EXPECT_EQ(error, c.error);
        const std::vector<standin::CallEntry> made = calls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].call, c.call);
        // The record keeps the argument in a different field for each of the two calls, so the
        // field is picked by the kind of call.
        EXPECT_EQ(c.call == Call::PurgeComm ? made[0].purgeFlags : made[0].escapeFunction, c.passed);
        EXPECT_EQ(ZEVORCommSendControl(kSerial, c.request, c.value, nullptr, nullptr, nullptr, nullptr), c.expected);
    }

    for (Call call : {Call::EscapeCommFunction, Call::PurgeComm}) {
        // When the line call fails, its system error reaches the caller, whichever of the two
        // requests was made.
        standin::fail(call, 1117);
        uint32_t error = 0;
        const int32_t request = call == Call::PurgeComm ? ZEVR_SERIAL_PURGE : ZEVR_SERIAL_ESCAPE;
        EXPECT_EQ(ZEVORCommSendControl(kSerial, request, &setRts, nullptr, nullptr, nullptr, &error),
                  ZEVR_ERR_COMMAND_WRITE);
        EXPECT_EQ(error, 1117u);
    }
}

// Only the escape and the purge take a value; the other requests, and the USB
// request, must not even look at the pointer.
TEST_F(ControlRequest, RequestsWithoutAValueNeverReadIt) {
    // Points at memory that cannot be read, so a request that merely looks at the value faults.
    // Null would not do, since it is an accepted argument.
    const uint32_t* value = unreadable<uint32_t>();
    ASSERT_NE(value, nullptr);
    const struct {
        int32_t channel;
        int32_t request;
        int32_t expected;
        Call call;  // the one platform call made, or Count for none
    } cases[] = {
        {kSerial, ZEVR_SERIAL_CLEAR_ERRORS, 0, Call::ClearCommError},
        {kSerial, 3, ZEVR_ERR_NOT_OFFERED, Call::Count},
        {kSerial, -1, ZEVR_ERR_NOT_OFFERED, Call::Count},
        {kUsb, 0, 0, Call::DeviceIoControl},
        {kUsb, 1, ZEVR_ERR_NOT_OFFERED, Call::Count},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " request " << c.request);
        standin::record_clear();
        uint32_t error = 0xDEAD;
        EXPECT_EQ(ZEVORCommSendControl(c.channel, c.request, value, nullptr, nullptr, nullptr, &error), c.expected);
        if (c.call == Call::Count) {
            EXPECT_EQ(standin::record_count(), 0u);
            EXPECT_EQ(error, 0u);
        } else {
            // At least one and not exactly one, because the USB request makes two DeviceIoControl
            // calls, the block write and the status read.
            EXPECT_GE(standin::record_count(c.call), 1u);
        }
    }
}

TEST_F(ControlRequest, SerialClearErrorsCopiesTheLineStatusRecord) {
    constexpr uint32_t kFramingError = 0x8;  // CE_FRAME
    // Five bytes queued: the record says so in its in-queue count (bytes 4..7).
    const uint8_t queued[5] = {1, 2, 3, 4, 5};
    // Nothing reads these five bytes during the test, and clearing errors does not consume them,
    // so the expected record is the same for each case.
    standin::peer_send(line_, queued, sizeof(queued));
    const uint8_t record[12] = {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};

    // The line status record has 12 bytes: 20 is cut to 12 and 4 copies the first four. A length
    // of -1 copies all 12, unlike the USB request, where a negative length copies none. Without a
    // length pointer nothing is copied.
    const struct {
        bool withLength;
        int32_t replyLength;
        int copied;
    } cases[] = {{true, 20, 12}, {true, 12, 12}, {true, 4, 4}, {true, 0, 0}, {true, -1, 12}, {false, 8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reply length " << c.replyLength << (c.withLength ? "" : " not given"));
        // Raised anew for each case, because the request under test clears the flags on the line.
        standin::raise_line_errors(line_, kFramingError);
        standin::record_clear();
        uint8_t reply[16];
        std::fill(std::begin(reply), std::end(reply), 0xAA);
        int32_t replyLength = c.replyLength;
        uint32_t error = 0xDEAD;
        EXPECT_EQ(ZEVORCommSendControl(kSerial, ZEVR_SERIAL_CLEAR_ERRORS, nullptr, nullptr, reply,
                                       c.withLength ? &replyLength : nullptr, &error),
                  0);
        // Here the error-out value carries the line's error flags although the result is 0, so a
        // nonzero value does not mean that the request failed.
        EXPECT_EQ(error, kFramingError);
        // The length is only read; unlike the USB request, this one does not store the number of
        // bytes copied.
        EXPECT_EQ(replyLength, c.replyLength);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(reply[i], i < c.copied ? record[i] : 0xAA) << "byte " << i;
        // The caller's error-out value itself is where the line puts its flags.
        const std::vector<standin::CallEntry> made = calls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].call, Call::ClearCommError);
        EXPECT_EQ(made[0].countOut, static_cast<void*>(&error));
    }

    // Without an error-out value the flags are dropped and the result stays 0.
    standin::raise_line_errors(line_, kFramingError);
    standin::record_clear();
    EXPECT_EQ(ZEVORCommSendControl(kSerial, ZEVR_SERIAL_CLEAR_ERRORS, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const std::vector<standin::CallEntry> made = calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].countOut, nullptr);
    uint32_t error = 0xDEAD;
    // A second request finds no flags left, which shows that the first one cleared them even
    // though it had nowhere to report them.
    EXPECT_EQ(ZEVORCommSendControl(kSerial, ZEVR_SERIAL_CLEAR_ERRORS, nullptr, nullptr, nullptr, nullptr, &error), 0);
    EXPECT_EQ(error, 0u) << "the flags were cleared by the call without an error-out value";
}

TEST_F(ControlRequest, SerialClearErrorsFailureStoresNoSystemError) {
    standin::fail(Call::ClearCommError, 1117);
    uint8_t reply[12];
    std::fill(std::begin(reply), std::end(reply), 0xAA);
    int32_t replyLength = 12;
    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommSendControl(kSerial, ZEVR_SERIAL_CLEAR_ERRORS, nullptr, nullptr, reply, &replyLength, &error),
              ZEVR_ERR_COMMAND_WRITE);
    // The planted 1117 must not show up: for this request the value is reserved for line flags,
    // and the line reported none. Escape and purge do pass the system error on.
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(replyLength, 12);
    // The copy is made even so: the record holds nothing the line set.
    EXPECT_TRUE(std::all_of(std::begin(reply), std::end(reply), [](uint8_t b) { return b == 0; }));
}

// ---- reset ------------------------------------------------------------------------

class TransportReset : public ChannelKindsTest {};

TEST_F(TransportReset, OnlyAUsbPipeChannelIsReset) {
    const struct {
        int32_t channel;
        int32_t expected;
    } cases[] = {{-1, ZEVR_ERR_CHANNEL},           {50, ZEVR_ERR_CHANNEL},        {kSerial, ZEVR_ERR_NAME_OR_KIND},
                 {kPort, ZEVR_ERR_NAME_OR_KIND},   {kLpt, ZEVR_ERR_NAME_OR_KIND}, {kFree, ZEVR_ERR_NAME_OR_KIND},
                 {kReserved, ZEVR_ERR_NOT_OFFERED}};
    state().sequence = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        standin::record_clear();
        uint32_t error = 0;
        EXPECT_EQ(with_and_without_error_out(
                      [&](uint32_t* e) { return ZEVORCommResetTransportChannel(c.channel, nullptr, e); }, &error),
                  c.expected);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(standin::record_count(), 0u);
    }

    standin::record_clear();
    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommResetTransportChannel(kUsb, nullptr, &error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(tool_->resets, 1u);
    const std::vector<standin::CallEntry> made = calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].code, standin::kIoctlResetTransport);
    EXPECT_EQ(made[0].input, nullptr);
    EXPECT_EQ(made[0].inputSize, 0u);
    EXPECT_EQ(made[0].output, nullptr);
    EXPECT_EQ(made[0].outputSize, 0u);

    // Refused by the driver.
    constexpr uint32_t kError = 1167;
    sim_tool_fail(tool_, SIM_TOOL_OP_RESET, 1, kError);
    EXPECT_EQ(ZEVORCommResetTransportChannel(kUsb, nullptr, &error), ZEVR_ERR_RESET);
    EXPECT_EQ(error, kError);
    sim_tool_fail(tool_, SIM_TOOL_OP_RESET, 1, kError);
    EXPECT_EQ(ZEVORCommResetTransportChannel(kUsb, nullptr, nullptr), ZEVR_ERR_RESET);
    EXPECT_EQ(tool_->resets, 1u);

    // The reset is no command block.
    EXPECT_EQ(tool_->blocksReceived, 0u);
    EXPECT_EQ(state().sequence, 40u);
}

}  // namespace
}  // namespace zevr_test
