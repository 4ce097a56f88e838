// Channel configuration: the serial record, the system-wide USB time-out, the
// port driver's blocks (on both port routes), and the refusals at entry.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "port_channel_fixture.h"

namespace zevr_test {
namespace {

using standin::Call;

// Checks how channel configuration is read and written through ZEVORCommGetConfig and
// ZEVORCommSetConfig, against simulated devices whose platform calls are recorded. A test opens a
// channel by name, clears the record, makes the call, then compares the result, the error-out
// value, the caller's buffer and the calls that were recorded. Serial records are 136 bytes, port
// records 61 and the USB time-out 4, and the expected results follow from those sizes. Buffers and
// error values start out with marker values, so that a byte left alone can be told from one that
// was written.
constexpr uint32_t kNoError = 0xDEADu;
constexpr uint8_t kUntouched = 0xCC;
// An address the calls must never read through.
void* const kUnreadable = reinterpret_cast<void*>(uintptr_t{0x10});

// Turns raw memory into a Bytes value, so that one EXPECT_EQ compares whole records byte for byte,
// padding included, and prints both sides on a mismatch.
Bytes bytes_of(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + size);
}

// Reduces the record to the kinds of call in the order they were made; a comparison with a list
// then checks order, number and absence of extra calls at once.
std::vector<Call> calls_made() {
    std::vector<Call> calls;
    for (size_t i = 0; i < standin::record_count(); ++i) calls.push_back(standin::record_entry(i).call);
    return calls;
}

// ---- serial ----

class SerialConfigTest : public LibraryTest {
protected:
    // The line gets a known configuration and properties filled with 0x5A, which differs from the
    // 0xCC in record_ and the 0xEE in record_to_write(), so the origin of a byte shows. The record
    // is cleared after the open, because the tests count calls from the first configuration call
    // on.
    void SetUp() override {
        LibraryTest::SetUp();
        line_ = standin::add_serial_port("COM1");
        ZevrCommConfig config;
        memset(&config, 0, sizeof(config));
        config.size = sizeof(config);
        config.version = 1;
        config.dcb.dcbLength = sizeof(ZevrDcb);
        config.dcb.baudRate = 57600;
        config.dcb.byteSize = 8;
        standin::set_line_config(line_, config);
        ZevrCommProp properties;
        memset(&properties, 0x5A, sizeof(properties));
        standin::set_line_properties(line_, properties);
        channel_ = open_ok("serial-0");
        standin::record_clear();
        memset(&record_, kUntouched, sizeof(record_));
    }

    // A record to write: distinct time-outs and configuration, junk properties.
    ZevrSerialConfigRecord record_to_write() {
        // The 0xEE fill makes the properties junk. The configuration starts as a copy of the
        // line's own, so its size, version and DCB length stay valid, and only the baud rate
        // changes, from 57600 to 9600.
        ZevrSerialConfigRecord record;
        memset(&record, 0xEE, sizeof(record));
        record.timeouts = {10, 20, 30, 40, 50};
        record.config = standin::line_config(line_);
        record.config.dcb.baudRate = 9600;
        return record;
    }

    standin::SerialLine* line_ = nullptr;
    int32_t channel_ = -1;
    ZevrSerialConfigRecord record_;
};

TEST_F(SerialConfigTest, ReadFillsAllThreePartsAndCountsTimeoutsAndConfiguration) {
    uint32_t error = kNoError;
    // 72 is 20 bytes of time-outs plus 52 of configuration. The 64 bytes of properties behind them
    // are filled too but not counted.
    EXPECT_EQ(ZEVORCommGetConfig(channel_, nullptr, &record_, nullptr, &error), 72);
    EXPECT_EQ(error, 0u);
    const ZevrCommTimeouts timeouts = standin::line_timeouts(line_);
    const ZevrCommConfig config = standin::line_config(line_);
    const ZevrCommProp properties = standin::line_properties(line_);
    EXPECT_EQ(bytes_of(&record_, 20), bytes_of(&timeouts, 20));
    EXPECT_EQ(bytes_of(reinterpret_cast<uint8_t*>(&record_) + 20, 52), bytes_of(&config, 52));
    EXPECT_EQ(bytes_of(reinterpret_cast<uint8_t*>(&record_) + 72, 64), bytes_of(&properties, 64));

    // The call order differs from the layout: properties lie last in the record, at offset 72, but
    // are fetched before the configuration.
    EXPECT_EQ(calls_made(), (std::vector<Call>{Call::GetCommTimeouts, Call::GetCommProperties, Call::GetCommConfig}));
    const standin::CallEntry configCall = standin::record_entry(2);
    // The platform call gets the address inside the caller's record, so the configuration is
    // written straight there and not by way of a copy.
    EXPECT_EQ(configCall.output, &record_.config);
    EXPECT_EQ(configCall.outputSize, 52u) << "the size goes in as 52";
    EXPECT_EQ(standin::record_entry(1).output, &record_.properties);
}

TEST_F(SerialConfigTest, ReadCountsTheConfigurationSizeReported) {
    // The configuration's share of the result is the size the platform reports, not the fixed 52:
    // a report of 40 gives 60, and one of 60 gives 80.
    for (const uint32_t size : {52u, 40u, 60u}) {
        standin::set_reported_config_size(line_, size);
        EXPECT_EQ(ZEVORCommGetConfig(channel_, nullptr, &record_, nullptr, nullptr), static_cast<int32_t>(20 + size));
    }
}

TEST_F(SerialConfigTest, ReadEndsAtTheFirstFailingCall) {
    // The two flags say which parts the calls before the failing one have already filled. For a
    // failure in GetCommProperties, two calls were made and only the time-outs are in the record.
    struct Case {
        Call failing;
        uint32_t error;
        size_t callsMade;
        bool timeoutsFilled, propertiesFilled;
    } cases[] = {
        {Call::GetCommTimeouts, 5, 1, false, false},
        {Call::GetCommProperties, 6, 2, true, false},
        {Call::GetCommConfig, 87, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(standin::call_name(c.failing));
        // Each case starts with no fault, an empty record and a freshly marked buffer, so what is
        // seen afterwards comes from this case alone.
        standin::clear_faults();
        standin::record_clear();
        memset(&record_, kUntouched, sizeof(record_));
        standin::fail(c.failing, c.error);
        uint32_t error = kNoError;
        EXPECT_EQ(ZEVORCommGetConfig(channel_, nullptr, &record_, nullptr, &error), ZEVR_ERR_CONFIG_READ);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(standin::record_count(), c.callsMade) << "no call after the failing one";
        const ZevrCommTimeouts timeouts = standin::line_timeouts(line_);
        const ZevrCommProp properties = standin::line_properties(line_);
        // Compares the outcome of a comparison with the flag: a part not reached still holds 0xCC
        // bytes and so must differ from the line's values.
        EXPECT_EQ(bytes_of(&record_, 20) == bytes_of(&timeouts, 20), c.timeoutsFilled);
        EXPECT_EQ(bytes_of(&record_.properties, 64) == bytes_of(&properties, 64), c.propertiesFilled);
        // The configuration is fetched last, so it stays unmarked by a failure at any of the three
        // calls, its own included.
        EXPECT_EQ(bytes_of(&record_.config, 52), Bytes(52, kUntouched));
    }
}

TEST_F(SerialConfigTest, WriteAppliesTimeoutsAndConfigurationOnly) {
    const ZevrCommProp propertiesBefore = standin::line_properties(line_);
    ZevrSerialConfigRecord record = record_to_write();
    uint32_t error = kNoError;
    // A write reports the full record size, 20 + 52 + 64 = 136, although the properties are not
    // applied. A read of the same record reports 72.
    EXPECT_EQ(ZEVORCommSetConfig(channel_, nullptr, &record, nullptr, &error), 136);
    EXPECT_EQ(error, 0u);
    const ZevrCommTimeouts timeouts = standin::line_timeouts(line_);
    const ZevrCommConfig config = standin::line_config(line_);
    EXPECT_EQ(bytes_of(&timeouts, 20), bytes_of(&record.timeouts, 20));
    EXPECT_EQ(bytes_of(&config, 52), bytes_of(&record.config, 52));
    const ZevrCommProp propertiesAfter = standin::line_properties(line_);
    EXPECT_EQ(bytes_of(&propertiesAfter, 64), bytes_of(&propertiesBefore, 64));

    // Time-outs go first, then the configuration, with no third call for the properties. The
    // failure test below depends on this order.
    EXPECT_EQ(calls_made(), (std::vector<Call>{Call::SetCommTimeouts, Call::SetCommConfig}));
    EXPECT_EQ(standin::record_entry(1).input, &record.config);
    EXPECT_EQ(standin::record_entry(1).inputSize, 52u);

    // Other property bytes give the same result and the same line.
    memset(&record.properties, 0x01, sizeof(record.properties));
    EXPECT_EQ(ZEVORCommSetConfig(channel_, nullptr, &record, nullptr, nullptr), 136);
    const ZevrCommConfig configAgain = standin::line_config(line_);
    EXPECT_EQ(bytes_of(&configAgain, 52), bytes_of(&record.config, 52));
}

TEST_F(SerialConfigTest, WriteFailureKeepsWhatWasApplied) {
    const ZevrCommConfig configBefore = standin::line_config(line_);
    ZevrSerialConfigRecord record = record_to_write();

    // The configuration is the second step, so by the time it fails the new time-outs are already
    // on the line. Nothing rolls them back, and a caller who gets ZEVR_ERR_CONFIG_WRITE cannot
    // assume an unchanged line.
    standin::fail(Call::SetCommConfig, 31);
    uint32_t error = kNoError;
    EXPECT_EQ(ZEVORCommSetConfig(channel_, nullptr, &record, nullptr, &error), ZEVR_ERR_CONFIG_WRITE);
    EXPECT_EQ(error, 31u);
    ZevrCommTimeouts timeouts = standin::line_timeouts(line_);
    EXPECT_EQ(bytes_of(&timeouts, 20), bytes_of(&record.timeouts, 20)) << "time-outs stay in force";
    ZevrCommConfig config = standin::line_config(line_);
    EXPECT_EQ(bytes_of(&config, 52), bytes_of(&configBefore, 52));

    // Time-outs refused: the configuration is not tried.
    standin::record_clear();
    ZevrSerialConfigRecord other = record_to_write();
    // With the first step refused the write stops at once: a single call is recorded, and the
    // configuration is still the one from before both writes.
    standin::fail(Call::SetCommTimeouts, 87);
    EXPECT_EQ(ZEVORCommSetConfig(channel_, nullptr, &other, nullptr, &error), ZEVR_ERR_CONFIG_WRITE);
    EXPECT_EQ(error, 87u);
    EXPECT_EQ(calls_made(), std::vector<Call>{Call::SetCommTimeouts});
    config = standin::line_config(line_);
    EXPECT_EQ(bytes_of(&config, 52), bytes_of(&configBefore, 52));
}

// ---- the USB time-out ----

class UsbConfigTest : public LibraryTest {
protected:
    void SetUp() override {
        // Two tools allow two USB channels to be open together, which the tests need to show that
        // a value written through one is seen through the other.
        LibraryTest::SetUp();
        standin::add_usb_tool(kUsbToolPath, 4096);
        standin::add_usb_tool("\\\\.\\usbqa-1", 4096);
    }

    // The time-out field of the newest send command block on the write pipe.
    uint32_t last_block_timeout() {
        // Walks from the newest entry to the oldest. The decrement inside the condition visits 2,
        // 1, 0 for three entries and ends properly at an empty record, although the index is
        // unsigned.
        for (size_t i = standin::record_count(); i-- > 0;) {
            const standin::CallEntry entry = standin::record_entry(i);
            if (entry.call != Call::DeviceIoControl || entry.code != standin::kIoctlPipeWrite) continue;
            // Payload also counts as a pipe write, so a command block is recognised by its 18
            // bytes and its first byte; anything else is passed over.
            if (entry.outputSize != 18 || entry.outputBefore[0] != ZEVR_BLOCK_SEND) continue;
            uint32_t timeout;
            // Copied with memcpy because offset 10 in a byte array need not be aligned for a
            // 32-bit read.
            memcpy(&timeout, entry.outputBefore + 10, 4);
            return timeout;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, hence the return
        // value after it. The ASSERT macros cannot be used here, since they return without a
        // value.
        ADD_FAILURE() << "no command block sent";
        return 0;
    }

    // Sends four bytes so that a fresh command block is recorded. Returning void is what permits
    // the ASSERT, and a failure there ends this helper but not the test that called it.
    void send_block(int32_t channel) {
        const uint8_t data[4] = {1, 2, 3, 4};
        uint32_t error = kNoError;
        ASSERT_EQ(ZEVORCommSendData(channel, nullptr, data, 4, 0, 1, nullptr, nullptr, &error), 4) << error;
    }
};

TEST_F(UsbConfigTest, FreshRegionHoldsFiveSeconds) {
    const int32_t channel = open_ok("tovusb-0");
    uint8_t record[6] = {0, 0, 0, 0, kUntouched, kUntouched};
    uint32_t error = kNoError;
    EXPECT_EQ(ZEVORCommGetConfig(channel, nullptr, record, nullptr, &error), 4);
    EXPECT_EQ(error, 0u);
    // 5000 milliseconds is 0x1388, stored low byte first as 88 13 00 00. The two marker bytes
    // behind show that exactly four bytes are written.
    EXPECT_EQ(Bytes(record, record + 6), (Bytes{0x88, 0x13, 0x00, 0x00, kUntouched, kUntouched}));
}

TEST_F(UsbConfigTest, WrittenTimeoutReachesTheNextCommandBlock) {
    const int32_t first = open_ok("tovusb-0");
    const int32_t second = open_ok("tovusb-1");
    send_block(second);
    // The block does not carry the configured number itself: 5000 appears as 501, and 0 below
    // appears as 1. Both fit value / 10 + 1, which keeps the field from being zero.
    EXPECT_EQ(last_block_timeout(), 501u);

    const uint32_t zero = 0;
    // The parameter is not a pointer to const, hence the cast. The object is const, so the call
    // may only read it.
    EXPECT_EQ(ZEVORCommSetConfig(first, nullptr, const_cast<uint32_t*>(&zero), nullptr, nullptr), 4);
    send_block(second);
    EXPECT_EQ(last_block_timeout(), 1u);
}

TEST_F(UsbConfigTest, TimeoutBelongsToNoChannel) {
    const int32_t writer = open_ok("tovusb-0");
    const int32_t reader = open_ok("tovusb-1");
    uint32_t value = 250;
    EXPECT_EQ(ZEVORCommSetConfig(writer, nullptr, &value, nullptr, nullptr), 4);
    // Reset before each read, so that a read which stores nothing cannot pass with the 250 left
    // from earlier.
    value = 0;
    EXPECT_EQ(ZEVORCommGetConfig(reader, nullptr, &value, nullptr, nullptr), 4);
    EXPECT_EQ(value, 250u);

    // The writer's channel goes away while the reader stays open; a time-out kept per channel
    // would be lost here or start afresh at the reopening below.
    EXPECT_EQ(ZEVORCommClose(writer, nullptr, nullptr), 0);
    value = 0;
    EXPECT_EQ(ZEVORCommGetConfig(reader, nullptr, &value, nullptr, nullptr), 4);
    EXPECT_EQ(value, 250u) << "closing leaves it";
    const int32_t reopened = open_ok("tovusb-0");
    value = 0;
    EXPECT_EQ(ZEVORCommGetConfig(reopened, nullptr, &value, nullptr, nullptr), 4);
    EXPECT_EQ(value, 250u) << "opening leaves it";
}

TEST_F(UsbConfigTest, ReservedArgumentsAreNeverRead) {
    const int32_t channel = open_ok("tovusb-0");
    uint32_t value = 1234;
    // Both reserved arguments point at address 0x10, so reading through either would fault and end
    // the test run instead of failing one check.
    EXPECT_EQ(ZEVORCommSetConfig(channel, kUnreadable, &value, kUnreadable, nullptr), 4);
    value = 0;
    EXPECT_EQ(ZEVORCommGetConfig(channel, kUnreadable, &value, kUnreadable, nullptr), 4);
    EXPECT_EQ(value, 1234u);
}

// ---- the port driver's blocks ----

class PortConfigTest : public PortRouteTest {
protected:
    void SetUp() override {
        PortRouteTest::SetUp();
        // Marks the whole record before a test fills in parts of it, so that blocks a request does
        // not touch can be recognised.
        memset(&record_, kUntouched, sizeof(record_));
    }
    // Addresses the 61-byte record by offset: the info block is bytes 0 to 35, the settings block
    // 36 to 60. Each starts with a 4-byte status, so their contents begin at 4 and 40.
    uint8_t* at(size_t offset) { return reinterpret_cast<uint8_t*>(&record_) + offset; }

    ZevrPortConfigRecord record_;
};

// Request codes as they must appear in the recorded requests; the tests also use them to choose
// which request gets a scripted status.
constexpr uint32_t kGetSettings = 0xA4102408u;
constexpr uint32_t kSetSettings = 0xA410240Cu;
constexpr uint32_t kGetInfo = 0xA4102410u;
// Four 0xFF bytes are -1 as a signed status. The value is put in before a request goes out, so a
// driver that never sets the status is reported as -1 and not as success.
const Bytes kPreset = {0xFF, 0xFF, 0xFF, 0xFF};

Bytes preset_then_untouched(size_t size) {
    // For size 36 this gives 4 bytes of 0xFF and 32 of 0xCC. The size must be at least 4, since
    // the preset is copied over the start without a check.
    Bytes block(size, kUntouched);
    std::copy(kPreset.begin(), kPreset.end(), block.begin());
    return block;
}

TEST_P(PortConfigTest, ReadQueriesInfoThenSettings) {
    // Exactly 21 characters, the settings block's 25 bytes less its status. The terminating zero
    // is not copied.
    memcpy(port_->settings, "settings-of-the-port!", 21);
    uint32_t error = kNoError;
    // 61 is the 36-byte info block plus the 25-byte settings block, each fetched by a request of
    // its own.
    EXPECT_EQ(ZEVORCommGetConfig(channel_, nullptr, &record_, nullptr, &error), 61);
    EXPECT_EQ(error, 0u);

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // Each block in the caller's record serves as both input and output of its request. That is
    // why the bytes before the request matter below as well as those after it.
    expect_in_place(sent[0], kGetInfo, &record_, 36);
    expect_in_place(sent[1], kGetSettings, at(36), 25);
    // Status preset, the rest as the caller left it.
    EXPECT_EQ(input_before(sent[0]), preset_then_untouched(36));
    EXPECT_EQ(input_before(sent[1]), preset_then_untouched(25));
    EXPECT_EQ(record_.info.status, 0);
    EXPECT_EQ(Bytes(at(4), at(11)), bytes_of("SIMPORT", 7));
    EXPECT_EQ(record_.settings.status, 0);
    EXPECT_EQ(Bytes(at(40), at(61)), bytes_of("settings-of-the-port!", 21));
}

TEST_P(PortConfigTest, ReadRefusals) {
    // A nonzero status becomes the result unchanged, and a status nobody set comes back as the
    // preset -1. A refusal of the first request also stops the second, as the request counts of 1
    // show.
    struct Case {
        const char* what;
        int64_t infoStatus, settingsStatus;
        int32_t result;
        size_t requests;
    } cases[] = {
        {"info left the preset", SIM_PORT_LEAVE_STATUS, 0, -1, 1},
        {"info refused", 4, 0, 4, 1},
        {"settings refused", 0, 3, 3, 2},
        {"settings left the preset", 0, SIM_PORT_LEAVE_STATUS, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::record_clear();
        sim_port_clear_scripts(port_);
        memset(&record_, kUntouched, sizeof(record_));
        // A zero in the table means that no answer is scripted, which leaves the simulated driver
        // to its usual success.
        if (c.infoStatus) answer_status(kGetInfo, c.infoStatus);
        if (c.settingsStatus) answer_status(kGetSettings, c.settingsStatus);
        uint32_t error = kNoError;
        EXPECT_EQ(ZEVORCommGetConfig(channel_, nullptr, &record_, nullptr, &error), c.result);
        // A status from the driver travels only in the result. The error-out value is cleared all
        // the same, as the marker it held is gone.
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(requests().size(), c.requests);
        if (c.requests == 1) {
            EXPECT_EQ(Bytes(at(36), at(61)), Bytes(25, kUntouched)) << "settings untouched";
        }
    }
}

TEST_P(PortConfigTest, WriteSendsSettingsWithStatusPreset) {
    const uint8_t settings[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    // Zero would look like success if it went out as it stands, so the write must replace the
    // caller's status with the preset before it sends the block.
    const uint8_t callerStatus[4] = {0x00, 0x00, 0x00, 0x00};  // not what goes out
    memcpy(at(36), callerStatus, 4);
    memcpy(at(40), settings, 21);
    uint32_t error = kNoError;
    // The result is the size of the whole record, 61, although only the 25 bytes of the settings
    // block are sent.
    EXPECT_EQ(ZEVORCommSetConfig(channel_, nullptr, &record_, nullptr, &error), 61);
    EXPECT_EQ(error, 0u);

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    expect_in_place(sent[0], kSetSettings, at(36), 25);
    // The expected block is 4 preset bytes followed by the caller's 21, 25 in all.
    Bytes expected = kPreset;
    expected.insert(expected.end(), settings, settings + 21);
    EXPECT_EQ(input_before(sent[0]), expected);
    EXPECT_EQ(Bytes(port_->settings, port_->settings + 21), bytes_of(settings, 21));
    EXPECT_EQ(Bytes(at(0), at(36)), Bytes(36, kUntouched)) << "the info block is not the write's";
}

TEST_P(PortConfigTest, WriteRefusedByTheDriver) {
    answer_status(kSetSettings, 3);
    // Just as for a read, the driver's status is the result: 3 when it refuses, -1 when it leaves
    // the preset in place.
    EXPECT_EQ(ZEVORCommSetConfig(channel_, nullptr, &record_, nullptr, nullptr), 3);
    answer_status(kSetSettings, SIM_PORT_LEAVE_STATUS);
    EXPECT_EQ(ZEVORCommSetConfig(channel_, nullptr, &record_, nullptr, nullptr), -1);
    // One request for each write, so a refused write is not tried again.
    EXPECT_EQ(requests().size(), 2u);
}

TEST_P(PortConfigTest, FailedRequestIsTheResult) {
    for (const bool reading : {true, false}) {
        // Error 0 is the awkward case: a request that failed without giving a reason must still
        // return 31, since 0 is the status of an accepted request.
        for (const uint32_t failure : {31u, 0u}) {
            SCOPED_TRACE(std::string(reading ? "read" : "write") + " error " + std::to_string(failure));
            fail_request(failure);
            uint32_t error = kNoError;
            const int32_t result = reading ? ZEVORCommGetConfig(channel_, nullptr, &record_, nullptr, &error)
                                           : ZEVORCommSetConfig(channel_, nullptr, &record_, nullptr, &error);
            EXPECT_EQ(result, 31);
            EXPECT_EQ(error, 0u);
        }
    }
    // Still usable.
    EXPECT_EQ(ZEVORCommGetConfig(channel_, nullptr, &record_, nullptr, nullptr), 61);
}

TEST_P(PortConfigTest, NullRecordMakesNoRequest) {
    for (const bool reading : {true, false}) {
        // The null check comes before the first request, for reads and writes alike, so the driver
        // never sees a null block.
        uint32_t error = kNoError;
        const int32_t result = reading ? ZEVORCommGetConfig(channel_, nullptr, nullptr, nullptr, &error)
                                       : ZEVORCommSetConfig(channel_, nullptr, nullptr, nullptr, &error);
        EXPECT_EQ(result, ZEVR_ERR_NULL_POINTER);
        EXPECT_EQ(error, 7u);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_P(PortConfigTest, ReservedArgumentsAreNeverRead) {
    EXPECT_EQ(ZEVORCommSetConfig(channel_, kUnreadable, &record_, kUnreadable, nullptr), 61);
    EXPECT_EQ(ZEVORCommGetConfig(channel_, kUnreadable, &record_, kUnreadable, nullptr), 61);
}

INSTANTIATE_TEST_SUITE_P(Routes, PortConfigTest, ::testing::Values(PortRoute::Driver, PortRoute::Library), route_name);

// ---- refusals at entry ----

using ConfigEntryTest = LibraryTest;

TEST_F(ConfigEntryTest, RefusalsByChannelAndKind) {
    standin::add_lpt("LPT1");
    standin::add_reserved_usb(kReservedUsbPath);
    standin::add_serial_port("COM1");
    standin::add_usb_tool(kUsbToolPath, 64);
    const int32_t lpt = open_ok("parallel-0");
    const int32_t reserved = open_ok("wexusb-0");
    const int32_t serial = open_ok("serial-0");
    const int32_t usb = open_ok("tovusb-0");
    standin::record_clear();

    struct Case {
        const char* what;
        int32_t channel;
        int32_t result;
        uint32_t errorOut;
    } cases[] = {
        {"LPT file", lpt, ZEVR_ERR_CHANNEL, 0},  {"reserved USB", reserved, ZEVR_ERR_NOT_OFFERED, 0},
        {"free slot", 20, ZEVR_ERR_CHANNEL, 0},  {"channel 50", 50, ZEVR_ERR_CHANNEL, 0},
        {"channel -1", -1, ZEVR_ERR_CHANNEL, 0},
    };
    for (const Case& c : cases) {
        for (const bool reading : {true, false}) {
            for (const bool withRecord : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (reading ? " read" : " write") + (withRecord ? "" : " null record"));
                uint8_t record[136];
                memset(record, kUntouched, sizeof(record));
                void* config = withRecord ? record : nullptr;
                uint32_t error = kNoError;
                const int32_t result = reading ? ZEVORCommGetConfig(c.channel, nullptr, config, nullptr, &error)
                                               : ZEVORCommSetConfig(c.channel, nullptr, config, nullptr, &error);
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(error, c.errorOut);
                EXPECT_EQ(Bytes(record, record + 136), Bytes(136, kUntouched));
            }
        }
    }
    // A null record on the kinds that have one names the channel.
    for (const int32_t channel : {serial, usb}) {
        for (const bool reading : {true, false}) {
            uint32_t error = kNoError;
            const int32_t result = reading ? ZEVORCommGetConfig(channel, nullptr, nullptr, nullptr, &error)
                                           : ZEVORCommSetConfig(channel, nullptr, nullptr, nullptr, &error);
            EXPECT_EQ(result, ZEVR_ERR_NULL_POINTER) << channel;
            EXPECT_EQ(error, static_cast<uint32_t>(channel));
        }
    }
    EXPECT_EQ(standin::record_count(), 0u) << "no platform call for a refusal";
}

// A channel closed and opened again while a configuration call runs: the call
// goes down the path of the kind it checked, or refuses, never another kind's
// path. Here only serial-0 is ever open, so the port path must never be taken.
TEST_F(ConfigEntryTest, CloseAndReopenDuringACallNeverSwitchesThePath) {
    standin::add_serial_port("COM1");
    // This test never looks at the record, while the two threads make a very large number of
    // calls.
    standin::record_enable(false);
    std::atomic<bool> done{false};
    std::thread reopening([&] {
        for (int round = 0; round < 100000; ++round) {
            const int32_t channel = ZEVORCommOpen("serial-0", nullptr, nullptr);
            // A failed open gives a negative number, which must not be passed on to the close.
            if (channel >= 0) ZEVORCommClose(channel, nullptr, nullptr);
        }
        done = true;
    });
    int calls = 0, foreign = 0;
    int32_t foreignResult = 0;
    // Channel 0 is polled because serial-0 is the only name opened here and so takes the first
    // slot.
    while (!done) {
        uint8_t record[ZEVR_SERIAL_CONFIG_SIZE];
        const int32_t result = ZEVORCommGetConfig(0, nullptr, record, nullptr, nullptr);
        ++calls;
        // 72: read whole; -11: the handle was closed under it; -1: not open.
        if (result != 72 && result != ZEVR_ERR_CONFIG_READ && result != ZEVR_ERR_CHANNEL) {
            // Counted, not asserted: a fatal assertion would leave the test while the other thread
            // is still joinable, and destroying it then ends the whole program.
            ++foreign;
            foreignResult = result;
        }
    }
    reopening.join();
    EXPECT_EQ(foreign, 0) << "of " << calls << " calls, e.g. " << foreignResult;
    // Guards against an empty success: with hardly any calls made during the reopening, zero
    // foreign results would prove nothing.
    EXPECT_GT(calls, 1000);
}

}  // namespace
}  // namespace zevr_test
