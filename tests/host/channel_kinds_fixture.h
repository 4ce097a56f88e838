// channel_kinds_fixture.h - one open channel of every kind, plus a free slot,
// for the tests of the raw primitives, framed transfers, control and reset.
#ifndef ZEVR_TESTS_CHANNEL_KINDS_FIXTURE_H
#define ZEVR_TESTS_CHANNEL_KINDS_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>

#include "library_fixture.h"

namespace zevr_test {

// Runs a case once with an error-out value and once without: the results must
// agree. Returns the result and leaves the error-out value of the first run.
inline int32_t with_and_without_error_out(const std::function<int32_t(uint32_t*)>& run, uint32_t* errorOut) {
    *errorOut = 0xDEADBEEF;
    const int32_t result = run(errorOut);
    EXPECT_EQ(run(nullptr), result) << "the result changed without an error-out value";
    return result;
}

// A call that must be refused before anything reaches the platform, run with
// and without an error-out value (as above) on a reply buffer of 8 bytes
// whose first is 0xAA: nothing is recorded, and neither the buffer nor its
// length changes. Returns the result; *errorOut is the first run's.
using ReplyCall = std::function<int32_t(uint8_t* reply, int32_t* replyLength, uint32_t* errorOut)>;
inline int32_t refused_before_the_platform(const ReplyCall& call, uint32_t* errorOut) {
    standin::record_clear();
    uint8_t reply[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    int32_t replyLength = 8;
    const int32_t result =
        with_and_without_error_out([&](uint32_t* error) { return call(reply, &replyLength, error); }, errorOut);
    EXPECT_EQ(standin::record_count(), 0u);
    EXPECT_EQ(replyLength, 8);
    EXPECT_EQ(reply[0], 0xAA);
    return result;
}

class ChannelKindsTest : public LibraryTest {
protected:
    // Enough target memory for two full chunks at a small address.
    static constexpr uint32_t kToolMemory = 0x30000;

    // None of the channels under test is 0, so a channel number in the
    // error-out value cannot pass for a cleared one.
    void SetUp() override {
        LibraryTest::SetUp();
        add_devices();
        for (int32_t channel = 0; channel < kKindCount; ++channel) ASSERT_EQ(open_ok(kOpenNames[channel]), channel);
        standin::record_clear();
    }

    // One device of every kind, none opened yet.
    void add_devices() {
        standin::add_lpt(kLptPath);
        standin::add_reserved_usb(kReservedUsbPath);
        standin::add_port_driver();
        line_ = standin::add_serial_port(kComPath, 0x20000);
        tool_ = standin::add_usb_tool(kUsbToolPath, kToolMemory, toolAddressUnit_);
    }

    // The channels as SetUp opens them, in this order.
    static constexpr int32_t kLpt = 0;
    static constexpr int32_t kReserved = 1;
    static constexpr int32_t kPort = 2;
    static constexpr int32_t kSerial = 3;
    static constexpr int32_t kUsb = 4;
    static constexpr int32_t kKindCount = 5;
    static constexpr const char* kOpenNames[kKindCount] = {"parallel-0", "wexusb-0", "tovparallel", "serial-0",
                                                           "tovusb-0"};
    static constexpr int32_t kFree = 17;

    static uint32_t le32(const uint8_t* at) {
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
    // The pipe selector a recorded pipe request carried.
    static uint32_t selector_of(const standin::CallEntry& entry) {
        return entry.inputBeforeSize == 4 ? le32(entry.inputBefore) : 0xFFFFFFFFu;
    }

    uint32_t toolAddressUnit_ = 1;  // set before SetUp runs to change the tool's unit
    standin::SerialLine* line_ = nullptr;
    SimTool* tool_ = nullptr;
};

}  // namespace zevr_test

#endif
