// wrapper_cases.h - zevrlink.hpp against a simulated USB tool, the same cases
// on the host stand-in and through the DLLs under Wine: each test program
// describes its world (names, fault scripts) and runs these.
#ifndef ZEVR_TESTS_WRAPPER_CASES_H
#define ZEVR_TESTS_WRAPPER_CASES_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zevrlink.hpp"

namespace zevr_test {

struct WrapperWorld {
    const char* usbName;     // a USB tool with room for kWrapperBlock bytes at kWrapperAddress
    const char* absentName;  // a connection name whose device is not there
    uint32_t absentError;    // the system error value its open gives
    // The tool's next `count` write-pipe requests fail with `error`.
    std::function<void(uint32_t count, uint32_t error)> failWrites;
    // The tool's next read-pipe request delivers at most `bytes` bytes.
    std::function<void(uint32_t bytes)> shortRead;
};

constexpr uint32_t kWrapperAddress = 0x100;
constexpr uint32_t kWrapperUnit = 1;                       // the tools count an address per byte
constexpr size_t kWrapperBlock = 2 * ZEVR_MAX_CHUNK + 10;  // three chunks

inline std::vector<uint8_t> wrapper_pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
    return bytes;
}

// A block sent and received back through views of vectors, with the status
// record of each; the counts unsigned.
inline void wrapper_round_trip(const WrapperWorld& world) {
    zevr::Channel tool(world.usbName);
    ASSERT_TRUE(tool.is_open());
    const std::vector<uint8_t> sent = wrapper_pattern(kWrapperBlock, 7);
    zevr::StatusReply status;
    EXPECT_EQ(tool.send(sent, kWrapperAddress, kWrapperUnit, &status), kWrapperBlock);
    EXPECT_EQ(status.length, 8);
    EXPECT_EQ(status.record.bytes[0], ZEVR_BLOCK_SEND);

    std::vector<uint8_t> back(kWrapperBlock, 0xEE);
    std::error_code ec = make_error_code(ZEVR_ERR_BUSY);
    EXPECT_EQ(tool.receive(back, kWrapperAddress, kWrapperUnit, &status, ec), kWrapperBlock);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(status.record.bytes[0], ZEVR_BLOCK_RECEIVE);
    EXPECT_EQ(back, sent);

    // Pointer-and-size views, without a status record.
    uint8_t piece[10] = {};
    EXPECT_EQ(tool.receive({piece, sizeof piece}, kWrapperAddress, kWrapperUnit), sizeof piece);
    EXPECT_EQ(0, std::memcmp(piece, sent.data(), sizeof piece));

    // Raw bytes that are no command block go round the tool's loop-back.
    const uint8_t raw[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    EXPECT_EQ(tool.write_data(raw), sizeof raw);
    uint8_t looped[5] = {};
    EXPECT_EQ(tool.read_data(looped), sizeof looped);
    EXPECT_EQ(0, std::memcmp(raw, looped, sizeof raw));

    EXPECT_EQ(zevr::identification(), ZEVR_IDENTIFICATION);
}

// Every kind of failure as an exception and as an error_code: the code, its
// name and meaning, the error-out value, and no count.
inline void wrapper_errors(const WrapperWorld& world) {
    try {
        zevr::Channel absent(world.absentName);
        ADD_FAILURE() << world.absentName << " opened";
    } catch (const zevr::Error& error) {
        EXPECT_EQ(error.code(), ZEVR_ERR_OPEN);
        EXPECT_EQ(&error.code().category(), &zevr::result_category());
        EXPECT_EQ(error.result(), ZEVR_ERR_OPEN);
        EXPECT_STREQ(error.name(), "ZEVR_ERR_OPEN");
        EXPECT_EQ(error.error_out(), world.absentError);
        EXPECT_STREQ(error.function(), "ZEVORCommOpen");
        EXPECT_EQ(std::string(error.what()), "ZEVORCommOpen: ZEVR_ERR_OPEN, error-out " +
                                                 std::to_string(world.absentError) + ": " +
                                                 zevr_result_text(ZEVR_ERR_OPEN));
    }
    std::error_code ec;
    zevr::Channel absent(world.absentName, ec);
    EXPECT_EQ(ec, ZEVR_ERR_OPEN);
    EXPECT_EQ(ec.message(), zevr_result_text(ZEVR_ERR_OPEN));
    EXPECT_FALSE(absent.is_open());
    EXPECT_EQ(absent.error_out(), world.absentError);

    zevr::Channel tool(world.usbName);
    zevr::Channel second(world.usbName, ZEVR_OPEN_SHARE, ec);
    EXPECT_EQ(ec, ZEVR_ERR_BUSY) << "the share option is for the port channel alone";

    // The first command block write fails: the system error in the error-out value.
    const std::vector<uint8_t> block = wrapper_pattern(100, 1);
    world.failWrites(1, 31);
    try {
        tool.send(block, kWrapperAddress, kWrapperUnit);
        ADD_FAILURE() << "the send succeeded";
    } catch (const zevr::Error& error) {
        EXPECT_EQ(error.code(), ZEVR_ERR_COMMAND_WRITE);
        EXPECT_EQ(error.error_out(), 31u);
        EXPECT_STREQ(error.function(), "ZEVORCommSendData");
    }
    world.failWrites(1, 31);
    EXPECT_EQ(tool.send(block, kWrapperAddress, kWrapperUnit, ec), 0u);
    EXPECT_EQ(ec, ZEVR_ERR_COMMAND_WRITE);
    EXPECT_EQ(tool.error_out(), 31u);

    // The channel stays usable, and the next success clears both.
    EXPECT_EQ(tool.send(block, kWrapperAddress, kWrapperUnit, ec), block.size());
    EXPECT_FALSE(ec);
    EXPECT_EQ(tool.error_out(), 0u);

    EXPECT_EQ(tool.send(block, kWrapperAddress, 65535, ec), 0u);
    EXPECT_EQ(ec, ZEVR_ERR_NOT_OFFERED);

    // A receive the tool delivers less to is a shorter count, not a failure.
    std::vector<uint8_t> room(1000);
    world.shortRead(300);
    EXPECT_EQ(tool.receive(room, kWrapperAddress, kWrapperUnit), 300u);

    // A channel of another kind's record: refused, the caller's record untouched.
    ZevrSerialConfigRecord serial;
    std::memset(&serial, 0xA5, sizeof serial);
    tool.get_config(serial, ec);
    EXPECT_EQ(ec, ZEVR_ERR_NAME_OR_KIND);
    for (size_t i = 0; i < sizeof serial; ++i)
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(&serial)[i], 0xA5) << "byte " << i;

    // No channel: the calls fail as the exports do on a bad channel number.
    tool.close();
    EXPECT_FALSE(tool.is_open());
    EXPECT_EQ(tool.send(block, kWrapperAddress, kWrapperUnit, ec), 0u);
    EXPECT_EQ(ec, ZEVR_ERR_CHANNEL);
    EXPECT_THROW(tool.reset(), zevr::Error);
    tool.close(ec);
    EXPECT_EQ(ec, ZEVR_ERR_CHANNEL);
}

// Who closes the channel: the destructor, the target of a move, nobody after
// release(), the Channel an adopted number went to.
inline void wrapper_ownership(const WrapperWorld& world) {
    std::error_code ec;
    { zevr::Channel scoped(world.usbName); }
    zevr::Channel first(world.usbName);  // free again: the destructor closed it
    const int32_t number = first.number();

    zevr::Channel moved(std::move(first));
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(moved.number(), number);

    const int32_t released = moved.release();
    EXPECT_EQ(released, number);
    EXPECT_FALSE(moved.is_open());
    zevr::Channel again(world.usbName, ec);
    EXPECT_EQ(ec, ZEVR_ERR_BUSY) << "release() left the channel open";

    zevr::Channel adopted = zevr::Channel::adopt(released);
    zevr::Channel target;
    target = std::move(adopted);
    EXPECT_EQ(target.number(), released);
    target = zevr::Channel();  // closes
    zevr::Channel last(world.usbName, ec);
    EXPECT_FALSE(ec) << "the move assignment did not close: " << ec.message();
}

// Control requests, the transport reset and the USB time-out record.
inline void wrapper_control_and_config(const WrapperWorld& world) {
    zevr::Channel tool(world.usbName);
    zevr::StatusReply reply;
    tool.control(0, 0, &reply);
    EXPECT_EQ(reply.length, 8);
    EXPECT_EQ(reply.record.bytes[0], ZEVR_BLOCK_CONTROL);
    std::error_code ec;
    tool.control(1, 0, nullptr, ec);
    EXPECT_EQ(ec, ZEVR_ERR_NOT_OFFERED);
    tool.reset();

    ZevrUsbTimeoutRecord timeout = {0};
    tool.get_config(timeout);
    const uint32_t before = timeout.timeoutMs;
    tool.set_config(ZevrUsbTimeoutRecord{before + 250});
    tool.get_config(timeout);
    EXPECT_EQ(timeout.timeoutMs, before + 250);
    tool.set_config(ZevrUsbTimeoutRecord{before}, ec);
    EXPECT_FALSE(ec);
}

}  // namespace zevr_test

#endif
