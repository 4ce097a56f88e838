// zevrlink.hpp on the host stand-in: the cases shared with the Wine tests,
// then what only the host can set up cheaply: transfers of 2 GiB and more,
// buffers of 4 GiB and more, the port channel, every result code.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel_kinds_fixture.h"
#include "platform/driver_codes.h"
#include "port_channel_fixture.h"
#include "wrapper_cases.h"
#include "zevrlink.hpp"

namespace zevr_test {
namespace {

// The devices of every kind, none opened: the wrapper opens them.
class CppWrapper : public ChannelKindsTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        add_devices();
    }
    WrapperWorld world() {
        return WrapperWorld{
            "tovusb-0", "kalmusb-1", standin::kErrorFileNotFound,
            [this](uint32_t count, uint32_t error) { sim_tool_fail(tool_, SIM_TOOL_OP_WRITE, count, error); },
            [this](uint32_t bytes) { sim_tool_short(tool_, SIM_TOOL_OP_READ, 1, bytes); }};
    }
};

TEST_F(CppWrapper, RoundTrip) { wrapper_round_trip(world()); }
TEST_F(CppWrapper, Errors) { wrapper_errors(world()); }
TEST_F(CppWrapper, Ownership) { wrapper_ownership(world()); }
TEST_F(CppWrapper, ControlAndConfig) { wrapper_control_and_config(world()); }

// A serial line: its requests and its error flags, raw bytes both ways,
// its configuration record, a transfer written raw.
TEST_F(CppWrapper, SerialLine) {
    zevr::Channel line("serial-0");
    EXPECT_EQ(line.serial_request(ZEVR_SERIAL_PURGE, 0x0F), 0u);
    line.control(ZEVR_SERIAL_ESCAPE, 5);
    EXPECT_EQ(standin::purges(line_), std::vector<uint32_t>{0x0F});
    EXPECT_EQ(standin::escapes(line_), std::vector<uint32_t>{5});
    standin::raise_line_errors(line_, 0x12);
    ZevrComStat lineStatus = {};
    EXPECT_EQ(line.line_errors(&lineStatus), 0x12u);
    EXPECT_EQ(line.error_out(), 0x12u);

    const uint8_t out[3] = {1, 2, 3};
    EXPECT_EQ(line.write_data(out), 3u);
    EXPECT_EQ(line.send(out, 0x1000, 2), 3u);
    EXPECT_EQ(standin::peer_received(line_), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    const uint8_t in[2] = {9, 8};
    standin::peer_send(line_, in, sizeof in);
    uint8_t room[2] = {};
    zevr::StatusReply status;
    status.length = 99;
    EXPECT_EQ(line.receive(room, 0, 0, &status), 2u);
    EXPECT_EQ(status.length, 0) << "a serial line has no status record";
    EXPECT_EQ(room[1], 8);

    ZevrSerialConfigRecord record;
    line.get_config(record);
    record.timeouts.readTotalTimeoutConstant = 1234;
    line.set_config(record);
    EXPECT_EQ(standin::line_timeouts(line_).readTotalTimeoutConstant, 1234u);
    ZevrUsbTimeoutRecord usb = {5};
    std::error_code ec;
    line.get_config(usb, ec);
    EXPECT_EQ(ec, ZEVR_ERR_NAME_OR_KIND);
    EXPECT_EQ(usb.timeoutMs, 5u);
    line.reset(ec);
    EXPECT_EQ(ec, ZEVR_ERR_NAME_OR_KIND) << "no transport to reset";
}

// Address space of `size` bytes backed by `backing` bytes of memory mapped
// over and over, so that a transfer of gigabytes touches only the backing.
class AliasedBuffer {
public:
    AliasedBuffer(size_t size, size_t backing) : size_(size) {
        const int fd = memfd_create("zevr-aliased", 0);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(backing)) != 0) return;
        void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base != MAP_FAILED) {
            data_ = static_cast<uint8_t*>(base);
            for (size_t at = 0; at < size; at += backing) {
                const size_t piece = size - at < backing ? size - at : backing;
                if (mmap(data_ + at, piece, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
                    munmap(data_, size);
                    data_ = nullptr;
                    break;
                }
            }
        }
        close(fd);
    }
    ~AliasedBuffer() {
        if (data_) munmap(data_, size_);
    }
    AliasedBuffer(const AliasedBuffer&) = delete;
    AliasedBuffer& operator=(const AliasedBuffer&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_;
};

constexpr size_t kAliasBacking = 64u << 20;

// The C result of a whole 0xFFFFFFF3-byte send is -13, ZEVR_ERR_BUSY's
// value; a short receive of 2 GiB and more reads negative too. Both are counts.
TEST_F(CppWrapper, CountsOfTwoGibibytesAndMoreAreCounts) {
    zevr::Channel tool("tovusb-0");
    const uint32_t huge = 0xFFFFFFF3u;
    AliasedBuffer buffer(huge, kAliasBacking);
    ASSERT_NE(buffer.data(), nullptr);
    const ZevrResult sameAsCount = static_cast<ZevrResult>(static_cast<int32_t>(huge));
    ASSERT_EQ(sameAsCount, ZEVR_ERR_BUSY);

    std::error_code ec;
    // Unit 0: every chunk at address 0, inside the tool's memory.
    EXPECT_EQ(tool.send(zevr::ConstBytes(buffer.data(), huge), 0, 0, ec), huge);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(tool.send(zevr::ConstBytes(buffer.data(), huge), 0, 0), huge);

    const uint32_t length = 0x80010000u;
    sim_tool_short(tool_, SIM_TOOL_OP_READ, 1, 100);
    const uint32_t delivered = length - (ZEVR_MAX_CHUNK - 100);
    ASSERT_LT(static_cast<int32_t>(delivered), 0);
    EXPECT_EQ(tool.receive(zevr::Bytes(buffer.data(), length), 0, 0, ec), delivered);
    EXPECT_FALSE(ec) << ec.message();
}

// No export takes a length of 4 GiB or more: the wrapper refuses it before
// any call, instead of passing the length cut to 32 bits.
TEST_F(CppWrapper, BuffersOfFourGibibytesAreRefusedWithoutACall) {
    zevr::Channel tool("tovusb-0");
    standin::record_clear();
    const uint8_t* never = reinterpret_cast<const uint8_t*>(uintptr_t{0x10});
    const zevr::ConstBytes tooLong(never, size_t{1} << 32);
    std::error_code ec;
    EXPECT_EQ(tool.send(tooLong, 0, 1, ec), 0u);
    EXPECT_EQ(ec, std::errc::value_too_large);
    EXPECT_EQ(tool.write_data(tooLong, ec), 0u);
    EXPECT_EQ(ec, std::errc::value_too_large);
    try {
        tool.write_command(tooLong);
        ADD_FAILURE() << "no error";
    } catch (const zevr::Error& error) {
        EXPECT_EQ(error.code(), std::errc::value_too_large);
        EXPECT_EQ(error.result(), 0);
        EXPECT_STREQ(error.name(), "");
        EXPECT_STREQ(error.function(), "ZEVORCommWriteCommand");
    }
    EXPECT_EQ(standin::record_count(), 0u);
}

// Every code the C header names, through zevr_result_name() and
// zevr_result_text(): the category's messages, comparisons, Error's name.
TEST(CppWrapperCategory, NamesEveryResultCode) {
    int named = 0;
    for (int32_t code = -1; std::strcmp(zevr_result_name(code), "ZEVR_UNKNOWN") != 0; --code, ++named) {
        SCOPED_TRACE(code);
        const std::error_code ec = make_error_code(static_cast<ZevrResult>(code));
        EXPECT_STREQ(ec.category().name(), "zevrlink");
        EXPECT_EQ(ec.value(), code);
        EXPECT_EQ(ec.message(), zevr_result_text(code));
        EXPECT_EQ(ec, static_cast<ZevrResult>(code));
        EXPECT_STREQ(zevr::result_name(ec), zevr_result_name(code));
        const zevr::Error error(ec, 5, "ZEVORCommSendData");
        EXPECT_STREQ(error.name(), zevr_result_name(code));
        EXPECT_EQ(std::string(error.what()), std::string("ZEVORCommSendData: ") + zevr_result_name(code) +
                                                 ", error-out 5: " + zevr_result_text(code));
    }
    EXPECT_GE(named, 16);
    EXPECT_STREQ(zevr::result_name(std::make_error_code(std::errc::value_too_large)), "");
    EXPECT_NE(make_error_code(ZEVR_ERR_OPEN), std::error_code(ZEVR_ERR_OPEN, std::generic_category()));
}

// The port channel reports its failures as the driver's status or a system
// error value, either of which may be positive: the port functions take
// nothing but the whole length as success.
class CppWrapperPort : public PortChannelTest {
protected:
    void SetUp() override {
        PortChannelTest::SetUp();
        open_port(PortRoute::Driver);
        port = zevr::Channel::adopt(channel_);
    }
    // Closed while the library is still attached.
    void TearDown() override {
        port = zevr::Channel();
        PortChannelTest::TearDown();
    }
    zevr::Channel port;
};

constexpr uint32_t kPortByteRequest = 0xA4102400u;

TEST_F(CppWrapperPort, FailuresOfTheDriverAreNotCounts) {
    const uint8_t data[4] = {1, 2, 3, 4};
    port.write_port(0x378, data);
    EXPECT_EQ(port_->io[0x378], 4);

    // The third byte's status is 2: as a count, the C result would pass for
    // a short write of two bytes.
    answer_status(kPortByteRequest, 2, 2);
    std::error_code ec;
    port.write_port(0x378, data, ec);
    EXPECT_EQ(ec, std::error_code(2, zevr::port_category()));
    EXPECT_NE(ec.message().find("status or a system error value: 2"), std::string::npos) << ec.message();

    fail_request(5);
    uint8_t room[3] = {};
    try {
        port.read_port(0x379, room);
        ADD_FAILURE() << "no error";
    } catch (const zevr::Error& error) {
        EXPECT_EQ(&error.code().category(), &zevr::port_category());
        EXPECT_EQ(error.result(), 5);
        EXPECT_STREQ(error.name(), "");
    }
    port.read_port(0x379, room, ec);
    EXPECT_FALSE(ec);

    // The command buffer must hold the driver's status field.
    uint8_t command[4] = {};
    port.port_command(command, ec);
    EXPECT_EQ(ec, ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(port.error_out(), static_cast<uint32_t>(channel_));
}

// The port record is the driver's as much as the caller's: the copy comes back.
TEST_F(CppWrapperPort, ConfigRecordComesBack) {
    ZevrPortConfigRecord record;
    std::memset(&record, 0x11, sizeof record);
    port.get_config(record);
    EXPECT_EQ(record.info.status, 0);
    EXPECT_EQ(record.settings.status, 0);
    port.set_config(record);

    // A failure is the driver's or the system's, whatever its value (31, say,
    // is no size of a record of another kind), and the record comes back as
    // the library and the driver left it.
    struct Failure {
        bool requestFails;  // else the driver answers with the status
        int32_t value;
        int32_t statusField;
    };
    std::error_code ec;
    for (const Failure f : {Failure{true, 31, -1}, Failure{false, 9, 9}}) {
        SCOPED_TRACE(f.value);
        if (f.requestFails)
            fail_request(static_cast<uint32_t>(f.value), 0, zevr::driver::kIoctlPortGetInfo);
        else
            answer_status(zevr::driver::kIoctlPortGetInfo, f.value);
        port.get_config(record, ec);
        EXPECT_EQ(ec, std::error_code(f.value, zevr::port_category()));
        EXPECT_EQ(record.info.status, f.statusField);
    }

    ZevrUsbTimeoutRecord usb = {77};
    port.get_config(usb, ec);
    EXPECT_EQ(ec, ZEVR_ERR_NAME_OR_KIND);
    EXPECT_EQ(usb.timeoutMs, 77u);
}

}  // namespace
}  // namespace zevr_test
