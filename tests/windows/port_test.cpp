// port_test.cpp - raw I/O and configuration on the "tovparallel" channel,
// through the port driver or the port access library, whichever this run's
// Windows version makes the library use (port_backend.h). Every request is
// checked as the port received it; the results must be the same either way.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "driver_fixture.h"
#include "port_backend.h"

namespace {

// Drives the library's calls on one open channel and compares what the port received, as code,
// size and bytes, with records built here. The fixture opens the channel and picks one of two
// backends behind a common interface, so the tests themselves don't know which route is in use. A
// test first arms the port with a value, a status or a failure, then makes the call, then reads
// the recorded requests. Those records pile up during a test, so looping tests measure from a
// count taken before the call.
constexpr uint32_t kPortByte = 0xA4102400u;
constexpr uint32_t kPortCommand = 0xA4102404u;
constexpr uint32_t kPortGetSettings = 0xA4102408u;
constexpr uint32_t kPortSetSettings = 0xA410240Cu;
constexpr uint32_t kPortGetInfo = 0xA4102410u;
// Fill value laid down before a call: a byte still 0xEE afterwards was not written by the library.
constexpr uint8_t kUntouched = 0xEE;

using Bytes = std::vector<uint8_t>;

// Builds the 12 bytes expected for one byte moved: direction (1 write, 0 read), the status preset
// FF FF FF FF at offset 2, the port low byte first at offset 8, the data at offset 10. Port 0x378
// gives 78 03.
Bytes byte_record(uint8_t direction, uint16_t port, uint8_t data) {
    return {direction, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, uint8_t(port), uint8_t(port >> 8), data, 0};
}

class PortChannel : public ZevrTest {
protected:
    // A failed ASSERT leaves just the function it stands in, so HasFatalFailure is asked after
    // each helper that may fail. The two routes differ in order: the driver is reset before the
    // channel opens, while the library can be looked up only once the channel has loaded it.
    void SetUp() override {
        ZevrTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(windows_version_is_expected());
        if (library_route_run()) {
            // Lives to the end of this branch, so both the opening and the lookup of the library
            // happen while it is in place.
            InFolder lpthelp("lpthelp");
            ASSERT_TRUE(lpthelp.ok()) << "no lpthelp folder beside the program";
            open_channel();
            if (HasFatalFailure()) return;
            auto library = std::make_unique<LibraryPort>();
            ASSERT_TRUE(library->found()) << "the channel did not load the stand-in LPTHELP.DLL";
            port_ = std::move(library);
        } else {
            const HANDLE control = driver_control();
            ASSERT_NE(control, INVALID_HANDLE_VALUE) << "the test driver is not running";
            ASSERT_EQ(zevrsim_reset(control), 0u);
            open_channel();
            if (HasFatalFailure()) return;
            port_ = std::make_unique<DriverPort>(control);
        }
    }

    // Returns void because ASSERT_GE needs it; a failure here does not stop SetUp by itself.
    void open_channel() {
        channel_ = std::make_unique<Channel>("tovparallel");
        ASSERT_GE(ch(), 0) << "error " << channel_->error;
    }
    int32_t ch() const { return channel_->number; }
    // Running total for the test, failed requests included; loops subtract an earlier value from
    // it.
    size_t request_count() { return port_->requests().size(); }

    // Declared before port_, so on destruction the backend goes first and the channel after it.
    std::unique_ptr<Channel> channel_;
    std::unique_ptr<PortBackend> port_;
};

}  // namespace

// The address does not advance: three bytes make three records for port 0x378, and the port ends
// up holding the last one, 0x43.
TEST_F(PortChannel, WriteSendsOneByteRecordPerByte) {
    const uint16_t address = 0x378;
    const uint8_t data[] = {0x41, 0x42, 0x43};
    // Starts at 1 so that the 0 expected below proves the call stored it.
    uint32_t error = 1;
    EXPECT_EQ(zevr().writeData(ch(), &address, data, 3, &error), 3);
    EXPECT_EQ(error, 0u);

    const auto sent = port_->requests();
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].code, kPortByte);
        EXPECT_EQ(sent[i].inputSize, 12u);
        EXPECT_EQ(sent[i].input, byte_record(1, 0x378, data[i]));
    }
    EXPECT_EQ(port_->io(0x378), 0x43);
}

TEST_F(PortChannel, ReadSendsReadRecordsAndKeepsTheLowByte) {
    const uint16_t address = 0x379;
    port_->set_io(0x379, 0x34);
    // One byte more than the read asks for, to catch a write past the requested length.
    uint8_t buffer[3] = {kUntouched, kUntouched, kUntouched};
    uint32_t error = 1;
    EXPECT_EQ(zevr().readData(ch(), &address, buffer, 2, &error), 2);
    EXPECT_EQ(error, 0u);

    const auto sent = port_->requests();
    ASSERT_EQ(sent.size(), 2u);
    for (const PortRequest& request : sent) {
        EXPECT_EQ(request.code, kPortByte);
        EXPECT_EQ(request.input, byte_record(0, 0x379, 0));
    }
    EXPECT_EQ(buffer[0], 0x34);
    EXPECT_EQ(buffer[1], 0x34);
    EXPECT_EQ(buffer[2], kUntouched);
}

// The first byte that fails ends the transfer, and its failure is the result.
TEST_F(PortChannel, TransferEndsAtTheFirstFailingByte) {
    enum Answer { kStatus, kLeave, kFail };
    struct Case {
        const char* what;
        bool writing;
        uint32_t failingByte;
        Answer answer;
        uint32_t value;
        int32_t result;
    };
    const Case cases[] = {
        {"status 5 on the second byte written", true, 1, kStatus, 5, 5},
        {"status left at the preset on the first byte", true, 0, kLeave, 0, -1},
        {"request failing with 6 on the second byte read", false, 1, kFail, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    };
    const uint16_t address = 0x278;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port_->set_io(0x278, 0x5A);
        const size_t before = request_count();
        if (c.answer == kStatus) port_->answer_status(kPortByte, c.failingByte, c.value);
        if (c.answer == kLeave) port_->leave_status(kPortByte, c.failingByte);
        if (c.answer == kFail) port_->fail(kPortByte, c.failingByte, c.value);

        uint8_t buffer[4] = {0x11, 0x22, 0x33, 0x44};
        uint32_t error = 1;
        const int32_t result = c.writing ? zevr().writeData(ch(), &address, buffer, 4, &error)
                                         : zevr().readData(ch(), &address, buffer, 4, &error);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(request_count() - before, c.failingByte + 1) << "bytes after the failing one";
        // The bytes before it stay moved.
        if (c.writing) {
            EXPECT_EQ(port_->io(0x278), c.failingByte == 0 ? 0x5A : buffer[c.failingByte - 1]);
        } else {
            EXPECT_EQ(buffer[0], 0x5A);
            EXPECT_EQ(buffer[c.failingByte], 0x11 * (c.failingByte + 1));
        }
    }
}

TEST_F(PortChannel, CommandBufferGoesToThePortAsTheCallerBuiltIt) {
    // The caller's status bytes 11 22 33 44 go out as they are.
    const Bytes caller = {0xA1, 0xA2, 0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8};
    struct Case {
        const char* what;
        bool fails;
        uint32_t value;
        int32_t result;
        Bytes statusField;
    };
    const Case cases[] = {
        {"status 0", false, 0, 10, {0, 0, 0, 0}},
        {"status 7", false, 7, 7, {7, 0, 0, 0}},
        {"request failing with 31", true, ERROR_GEN_FAILURE, ERROR_GEN_FAILURE, {0x1F, 0, 0, 0}},
    };
    // The second argument is never read on this kind.
    const int32_t* const unreadable = reinterpret_cast<const int32_t*>(uintptr_t{0x10});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fails) {
            port_->fail(kPortCommand, 0, c.value);
        } else if (c.value != 0) {
            port_->answer_status(kPortCommand, 0, c.value);
        }
        const size_t before = request_count();
        Bytes buffer = caller;
        uint32_t error = 1;
        EXPECT_EQ(zevr().writeCommand(ch(), unreadable, buffer.data(), 10, &error), c.result);
        EXPECT_EQ(error, 0u);
        const auto sent = port_->requests();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().code, kPortCommand);
        EXPECT_EQ(sent.back().inputSize, 10u);
        EXPECT_EQ(sent.back().input, caller);
        EXPECT_EQ(Bytes(buffer.begin() + 2, buffer.begin() + 6), c.statusField);
        EXPECT_EQ(Bytes(buffer.begin() + 6, buffer.end()), Bytes(caller.begin() + 6, caller.end()));
    }
}

// Each call is refused before the port hears of it, which the final count of 0 proves.
TEST_F(PortChannel, MissingPointersAndStatusReadsMakeNoRequest) {
    uint8_t buffer[8] = {};
    const uint16_t address = 0x378;
    uint32_t error = 0;
    EXPECT_EQ(zevr().readStatus(ch(), nullptr, buffer, 8, &error), ZEVR_ERR_NOT_OFFERED);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(zevr().writeData(ch(), nullptr, buffer, 1, &error), ZEVR_ERR_NULL_POINTER);
    // For a missing pointer the error carries the channel number, not a Windows error code.
    EXPECT_EQ(error, static_cast<uint32_t>(ch()));
    EXPECT_EQ(zevr().readData(ch(), &address, nullptr, 1, &error), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(zevr().writeCommand(ch(), nullptr, nullptr, 10, &error), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(zevr().getConfig(ch(), nullptr, nullptr, nullptr, &error), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(error, static_cast<uint32_t>(ch()));
    EXPECT_EQ(request_count(), 0u);
}

TEST_F(PortChannel, ConfigurationReadAsksForInfoThenSettings) {
    ZevrPortConfigRecord record;
    std::memset(&record, kUntouched, sizeof record);
    uint32_t error = 1;
    EXPECT_EQ(zevr().getConfig(ch(), nullptr, &record, nullptr, &error), ZEVR_PORT_CONFIG_SIZE);
    EXPECT_EQ(error, 0u);

    const auto sent = port_->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, kPortGetInfo);
    EXPECT_EQ(sent[0].inputSize, 36u);
    EXPECT_EQ(Bytes(sent[0].input.begin(), sent[0].input.begin() + 5), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, kUntouched}));
    EXPECT_EQ(sent[1].code, kPortGetSettings);
    EXPECT_EQ(sent[1].inputSize, 25u);
    EXPECT_EQ(Bytes(sent[1].input.begin(), sent[1].input.begin() + 5), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, kUntouched}));
    EXPECT_EQ(record.info.status, 0);
    EXPECT_EQ(std::memcmp(record.info.driverData, "SIMPORT", 7), 0);
    EXPECT_EQ(record.settings.status, 0);
    EXPECT_EQ(Bytes(record.settings.driverData, record.settings.driverData + 21), port_->settings());
}

TEST_F(PortChannel, ConfigurationReadStopsAtTheFirstRefusal) {
    struct Case {
        const char* what;
        uint32_t code;
        bool leave;
        uint32_t status;
        int32_t result;
        // Requests expected: 1 when the info is refused, 2 when the settings are.
        size_t requests;
    };
    const Case cases[] = {
        {"info status left at the preset", kPortGetInfo, true, 0, -1, 1},
        {"settings status 3", kPortGetSettings, false, 3, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.leave)
            port_->leave_status(c.code, 0);
        else
            port_->answer_status(c.code, 0, c.status);
        const size_t before = request_count();
        ZevrPortConfigRecord record;
        std::memset(&record, kUntouched, sizeof record);
        uint32_t error = 1;
        EXPECT_EQ(zevr().getConfig(ch(), nullptr, &record, nullptr, &error), c.result);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(request_count() - before, c.requests);
        // After a refused info request the settings block must not even have received its status
        // preset, so its 25 bytes are still the fill.
        if (c.requests == 1) {
            const uint8_t* settings = reinterpret_cast<const uint8_t*>(&record.settings);
            EXPECT_EQ(Bytes(settings, settings + 25), Bytes(25, kUntouched));
        }
    }
    // Here the request itself fails, and its Windows error, 31, becomes the result.
    port_->fail(kPortGetInfo, 0, ERROR_GEN_FAILURE);
    ZevrPortConfigRecord record = {};
    uint32_t error = 1;
    EXPECT_EQ(zevr().getConfig(ch(), nullptr, &record, nullptr, &error), 31);
    EXPECT_EQ(error, 0u);
}

TEST_F(PortChannel, ConfigurationWriteSendsTheSettingsWithAFreshStatus) {
    ZevrPortConfigRecord record;
    std::memset(&record, kUntouched, sizeof record);
    record.settings.status = 0;  // replaced by the preset on the way out
    Bytes settings(21);
    // Distinct values 1 to 21, so a shifted or shortened copy would show.
    for (uint8_t i = 0; i < 21; ++i) settings[i] = i + 1;
    std::memcpy(record.settings.driverData, settings.data(), 21);

    uint32_t error = 1;
    EXPECT_EQ(zevr().setConfig(ch(), nullptr, &record, nullptr, &error), ZEVR_PORT_CONFIG_SIZE);
    EXPECT_EQ(error, 0u);
    const auto sent = port_->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, kPortSetSettings);
    EXPECT_EQ(sent[0].inputSize, 25u);
    // The first four bytes stay 0xFF as the status preset, in place of the caller's 0; the
    // settings fill the other 21.
    Bytes expected(25, 0xFF);
    std::copy(settings.begin(), settings.end(), expected.begin() + 4);
    EXPECT_EQ(sent[0].input, expected);
    EXPECT_EQ(port_->settings(), settings);
    const uint8_t* info = reinterpret_cast<const uint8_t*>(&record.info);
    EXPECT_EQ(Bytes(info, info + 36), Bytes(36, kUntouched)) << "the info block is not the write's";

    // Index 0 means the next request, although one write has already gone through.
    port_->answer_status(kPortSetSettings, 0, 9);
    EXPECT_EQ(zevr().setConfig(ch(), nullptr, &record, nullptr, &error), 9);
    EXPECT_EQ(error, 0u);
}
