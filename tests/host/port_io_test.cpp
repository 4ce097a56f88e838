// Raw I/O on the parallel-port channel: the byte loop and the command buffer,
// through the port driver and through the port access library alike.
#include <gtest/gtest.h>

#include <string.h>

#include <tuple>

#include "core/local_channels.h"
#include "port_channel_fixture.h"

namespace zevr_test {
namespace {

constexpr uint32_t kPortByte = 0xA4102400u;
constexpr uint32_t kPortCommand = 0xA4102404u;
constexpr uint32_t kNoError = 0xDEADu;  // an error-out value the call must clear

// An address the calls must never read through.
const int32_t* const kUnreadable = reinterpret_cast<const int32_t*>(uintptr_t{0x10});

// Builds the expected 12-byte record: direction at byte 0 (1 write, 0 read), status at bytes 2 to
// 5 preset to 0xFF, port low byte first at 8 and 9, data at 10. Port 0x378 gives 0x78, 0x03. The
// preset reads as -1, so a driver that leaves the status alone is not taken for success.
Bytes byte_record(uint8_t direction, uint16_t port, uint8_t data) {
    return {direction, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, uint8_t(port), uint8_t(port >> 8), data, 0};
}

// ---- the byte loop ----

TEST_P(PortRouteTest, WriteSendsOneRecordPerByte) {
    const uint16_t address = 0x378;
    const uint8_t data[] = {0x41, 0x42, 0x43};
    uint32_t error = kNoError;
    EXPECT_EQ(ZEVORCommWriteData(channel_, &address, data, 3, &error), 3);
    EXPECT_EQ(error, 0u);

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].code, kPortByte);
        EXPECT_EQ(sent[i].input, sent[i].output) << "one record is input and output";
        EXPECT_EQ(sent[i].inputSize, 12u);
        EXPECT_EQ(sent[i].outputSize, 12u);
        EXPECT_EQ(input_before(sent[i]), byte_record(1, 0x378, data[i])) << "byte " << i;
    }
    // All three bytes go to the same port, so the model ends up holding the last one.
    EXPECT_EQ(port_->io[0x378], 0x43);
}

TEST_P(PortRouteTest, ReadSendsReadRecordsAndStoresTheAnswer) {
    const uint16_t address = 0x379;
    port_->io[0x379] = 0x34;
    uint8_t buffer[3] = {0xEE, 0xEE, 0xEE};  // the caller's bytes must not reach the record
    EXPECT_EQ(ZEVORCommReadData(channel_, &address, buffer, 2, nullptr), 2);

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& entry : sent) EXPECT_EQ(input_before(entry), byte_record(0, 0x379, 0));
    EXPECT_EQ(buffer[0], 0x34);
    EXPECT_EQ(buffer[1], 0x34);
    EXPECT_EQ(buffer[2], 0xEE) << "nothing stored past length";
}

// A transfer ends at the first byte that fails; the bytes before it stay moved.
struct EarlyEnd {
    const char* what;
    bool writing;
    // Serves as the number of requests to let through before the failure, so 2 makes the third
    // byte fail.
    uint32_t failingByte;  // 0-based
    bool requestFails;     // else the driver answers with status
    // 64 bits wide, so that 0x80000000 can be written as a positive number although the call
    // returns it as INT32_MIN.
    int64_t value;         // the failure's error value, or the status
    int32_t result;
};
void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.what; }

class PortEarlyEnd : public PortChannelTest, public ::testing::WithParamInterface<std::tuple<PortRoute, EarlyEnd>> {
protected:
    // The route has to come out of the tuple before the port can be opened. A fatal assertion in
    // open_port leaves only that helper, but googletest then skips the test body.
    void SetUp() override {
        PortChannelTest::SetUp();
        open_port(std::get<0>(GetParam()));
    }
};

TEST_P(PortEarlyEnd, EndsAtTheFailingByte) {
    const EarlyEnd& c = std::get<1>(GetParam());
    const uint16_t address = 0x278;
    port_->io[0x278] = 0x5A;
    // Both scripts fire once, after failingByte requests have passed, which is why the single
    // write at the end of the test succeeds.
    if (c.requestFails)
        fail_request(static_cast<uint32_t>(c.value), c.failingByte);
    else
        answer_status(kPortByte, c.value, c.failingByte);

    uint8_t buffer[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t error = kNoError;
    const int32_t result = c.writing ? ZEVORCommWriteData(channel_, &address, buffer, 4, &error)
                                     : ZEVORCommReadData(channel_, &address, buffer, 4, &error);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, 0u) << "failures are reported in the result alone";
    // The failing request itself is counted: failingByte 2 means two good requests and one failed,
    // three in all.
    EXPECT_EQ(requests().size(), c.failingByte + 1) << "no byte after the failing one is sent";
    if (c.writing) {
        // The model keeps the last byte written: the one before the failing byte.
        EXPECT_EQ(port_->io[0x278], c.failingByte == 0 ? 0x5A : buffer[c.failingByte - 1]);
    } else {
        const uint8_t untouched[4] = {0x11, 0x22, 0x33, 0x44};
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], i < c.failingByte ? 0x5A : untouched[i]) << i;
    }

    // The channel stays usable.
    EXPECT_EQ(ZEVORCommWriteData(channel_, &address, buffer, 1, nullptr), 1);
}

// A nonzero status or error value comes back unchanged. Two rows differ: a status left at its 0xFF
// preset returns -1, and a failed request whose error value is 0 returns 31, so that the failure
// cannot look like a result of 0.
const EarlyEnd kEarlyEnds[] = {
    {"StatusOnSecondWrite", true, 1, false, 5, 5},
    {"StatusOnThirdRead", false, 2, false, 9, 9},
    {"NegativeStatus", true, 1, false, 0x80000000ll, INT32_MIN},
    {"PresetLeftInPlace", true, 0, false, SIM_PORT_LEAVE_STATUS, -1},
    {"PresetLeftOnRead", false, 0, false, SIM_PORT_LEAVE_STATUS, -1},
    {"RequestFails", true, 0, true, 6, 6},
    {"RequestFailsMidRead", false, 1, true, 6, 6},
    {"FailureWithoutErrorValue", true, 1, true, 0, 31},
};

INSTANTIATE_TEST_SUITE_P(Routes, PortEarlyEnd,
                         ::testing::Combine(::testing::Values(PortRoute::Driver, PortRoute::Library),
                                            ::testing::ValuesIn(kEarlyEnds)),
                         [](const auto& info) {
                             // Test names must be unique and free of spaces, so each what string
                             // in kEarlyEnds has to be a valid identifier part, as in
                             // PortDriver_RequestFails.
                             return std::string(route_label(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).what;
                         });

TEST_P(PortRouteTest, MissingPointersAndEmptyTransfers) {
    const uint16_t address = 0x378;
    uint8_t buffer[2] = {0x66, 0x77};
    for (const bool writing : {true, false}) {
        // Gives both directions one signature, so the same checks run for write and read.
        auto call = [&](const uint16_t* port, uint8_t* data, uint32_t length, uint32_t* error) {
            return writing ? ZEVORCommWriteData(channel_, port, data, length, error)
                           : ZEVORCommReadData(channel_, port, data, length, error);
        };
        SCOPED_TRACE(writing ? "write" : "read");
        uint32_t error = kNoError;
        EXPECT_EQ(call(nullptr, buffer, 2, &error), ZEVR_ERR_NULL_POINTER);
        // On a null pointer the error-out value receives the channel number, here 7, and not 0.
        // The fixture's earlier LPT channels make the two distinguishable.
        EXPECT_EQ(error, static_cast<uint32_t>(channel_));
        error = kNoError;
        EXPECT_EQ(call(&address, nullptr, 2, &error), ZEVR_ERR_NULL_POINTER);
        EXPECT_EQ(error, static_cast<uint32_t>(channel_));
        EXPECT_EQ(call(nullptr, buffer, 2, nullptr), ZEVR_ERR_NULL_POINTER) << "error-out is optional";
        error = kNoError;
        // With both pointers valid, length 0 is a success that moves nothing and clears the
        // error-out value.
        EXPECT_EQ(call(&address, buffer, 0, &error), 0);
        EXPECT_EQ(error, 0u);
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(buffer[0], 0x66);
    EXPECT_EQ(buffer[1], 0x77);
}

// The port address is the value at the pointer when each byte goes out; a
// component that moves it between bytes (as another thread could) shows it.
struct MovingAddressEntry {
    static uint16_t* address;
    static std::vector<Bytes> seen;
    static int32_t ZEVR_SYSTEM_CALL request(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t,
                                            uint32_t* returned) {
        uint8_t* record = static_cast<uint8_t*>(output);
        seen.emplace_back(static_cast<uint8_t*>(input), static_cast<uint8_t*>(input) + inputSize);
        if (code != kPortByte) return 0;
        memset(record + 2, 0, 4);
        record[10] = static_cast<uint8_t>(0x30 + seen.size());
        record[11] = 0x12;  // high byte of the answer, to be ignored
        ++*address;
        *returned = 12;
        return 1;
    }
};
uint16_t* MovingAddressEntry::address = nullptr;
std::vector<Bytes> MovingAddressEntry::seen;

TEST_F(PortChannelTest, EachByteUsesTheAddressAsItIsThenAndKeepsTheLowByte) {
    open_port(PortRoute::Library);
    // Works on a copy of the open channel and replaces just the entry pointer, so the other fields
    // stay as open_port left them. Publishing has to come after the open and before the read.
    // Requests then land in seen, which is why the test checks that and not requests().
    zevr::core::LocalChannel planted = zevr::core::local_channel(channel_);
    planted.portIoEntry = &MovingAddressEntry::request;
    zevr::core::publish_local_channel(channel_, planted);

    uint16_t address = 0x379;
    MovingAddressEntry::address = &address;
    MovingAddressEntry::seen.clear();
    uint8_t buffer[3] = {0, 0, 0xEE};
    EXPECT_EQ(ZEVORCommReadData(channel_, &address, buffer, 2, nullptr), 2);
    ASSERT_EQ(MovingAddressEntry::seen.size(), 2u);
    EXPECT_EQ(MovingAddressEntry::seen[0], byte_record(0, 0x379, 0));
    EXPECT_EQ(MovingAddressEntry::seen[1], byte_record(0, 0x37A, 0));
    EXPECT_EQ(buffer[0], 0x31);
    EXPECT_EQ(buffer[1], 0x32);
    EXPECT_EQ(buffer[2], 0xEE);
}

// ---- the command buffer ----

struct CommandCase {
    const char* what;
    bool requestFails;
    int64_t value;  // error value or driver status
    int32_t result;
};

// Runs all outcomes on one open channel. Status 0 returns the buffer length, 10; another status is
// returned as a signed number, so 0xFFFFFFFE gives -2.
TEST_P(PortRouteTest, CommandBufferResults) {
    const CommandCase cases[] = {
        {"status 0", false, 0, 10},
        {"status 7", false, 7, 7},
        {"negative status", false, 0xFFFFFFFEll, -2},
        {"request fails with 31", true, 31, 31},
        {"request fails with 5", true, 5, 5},
        {"failure without error value", true, 0, 31},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the requests of earlier cases would still be counted and the size check
        // below would fail from the second case on.
        standin::record_clear();
        if (c.requestFails)
            fail_request(static_cast<uint32_t>(c.value));
        else
            answer_status(kPortCommand, c.value);
        // The caller's status bytes go to the driver as they are.
        uint8_t buffer[10] = {0xA0, 0xA1, 0xC2, 0xC3, 0xC4, 0xC5, 0xA6, 0xA7, 0xA8, 0xA9};
        // Kept because the call rewrites the status bytes in the caller's buffer, and the request
        // must be compared with what was there before.
        const Bytes asGiven(buffer, buffer + 10);
        uint32_t error = kNoError;
        EXPECT_EQ(ZEVORCommWriteCommand(channel_, nullptr, buffer, 10, &error), c.result);
        EXPECT_EQ(error, 0u);

        const auto sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        expect_in_place(sent[0], kPortCommand, buffer, 10);
        EXPECT_EQ(input_before(sent[0]), asGiven);
        // A failed request has no driver status, so the returned code is expected in the buffer
        // instead: with error value 0 that is 31, stored as 1F 00 00 00.
        const uint32_t status = c.requestFails ? static_cast<uint32_t>(c.result) : static_cast<uint32_t>(c.value);
        const uint8_t statusBytes[4] = {uint8_t(status), uint8_t(status >> 8), uint8_t(status >> 16),
                                        uint8_t(status >> 24)};
        EXPECT_EQ(Bytes(buffer + 2, buffer + 6), Bytes(statusBytes, statusBytes + 4));
        // Just bytes 2 to 5 may change; the payload from byte 6 on stays as the caller gave it.
        EXPECT_EQ(Bytes(buffer + 6, buffer + 10), Bytes(asGiven.begin() + 6, asGiven.end()));
        EXPECT_EQ(buffer[0], 0xA0);
    }
}

TEST_P(PortRouteTest, CommandNeverReadsItsSecondArgument) {
    for (const int32_t* second : {static_cast<const int32_t*>(nullptr), kUnreadable}) {
        uint8_t buffer[6] = {1, 2, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(ZEVORCommWriteCommand(channel_, second, buffer, 6, nullptr), 6);
        // The 0xFF turning into 0 shows that the status was written back, so the request really
        // ran with either second argument.
        EXPECT_EQ(buffer[2], 0);
    }
    EXPECT_EQ(requests().size(), 2u);
}

TEST_P(PortRouteTest, CommandRefusedWithoutRoomForTheStatus) {
    uint8_t buffer[6] = {9, 9, 9, 9, 9, 9};
    // The status fills offsets 2 to 5, so six bytes are the least a command can have; 5 is the
    // largest length refused.
    for (const uint32_t length : {0u, 1u, 5u}) {
        uint32_t error = kNoError;
        EXPECT_EQ(ZEVORCommWriteCommand(channel_, nullptr, buffer, length, &error), ZEVR_ERR_NULL_POINTER) << length;
        EXPECT_EQ(error, static_cast<uint32_t>(channel_)) << length;
    }
    uint32_t error = kNoError;
    EXPECT_EQ(ZEVORCommWriteCommand(channel_, nullptr, nullptr, 10, &error), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(error, static_cast<uint32_t>(channel_));
    EXPECT_TRUE(requests().empty());
    // A refused command leaves the caller's status bytes alone as well.
    EXPECT_EQ(buffer[2], 9);
}

TEST_P(PortRouteTest, ReadStatusIsNotOffered) {
    uint8_t buffer[8] = {};
    uint32_t error = kNoError;
    EXPECT_EQ(ZEVORCommReadStatus(channel_, nullptr, buffer, 8, &error), ZEVR_ERR_NOT_OFFERED);
    // This refusal clears the error-out value, unlike the null-pointer ones, which put the channel
    // number there.
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Routes, PortRouteTest, ::testing::Values(PortRoute::Driver, PortRoute::Library), route_name);

}  // namespace
}  // namespace zevr_test
