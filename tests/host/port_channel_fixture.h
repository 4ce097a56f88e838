// port_channel_fixture.h - a "tovparallel" channel opened on either route: the
// port driver device, or the port access library on the 9x 4.0 platform. The
// same test runs on both and expects the same requests and results.
#ifndef ZEVR_TESTS_PORT_CHANNEL_FIXTURE_H
#define ZEVR_TESTS_PORT_CHANNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace zevr_test {

enum class PortRoute { Driver, Library };

inline const char* route_label(PortRoute route) { return route == PortRoute::Driver ? "PortDriver" : "PortLibrary"; }
inline std::string route_name(const ::testing::TestParamInfo<PortRoute>& info) { return route_label(info.param); }
inline void PrintTo(PortRoute route, std::ostream* os) { *os << route_label(route); }

using Bytes = std::vector<uint8_t>;

class PortChannelTest : public LibraryTest {
protected:
    // LPT channels opened first, so that the port channel is not channel 0 and
    // a channel number in the error-out value cannot pass for a cleared one.
    static constexpr int32_t kLptChannels = 7;

    void open_port(PortRoute route) {
        route_ = route;
        if (route == PortRoute::Library) {
            standin::set_version(1, 4, 0);  // 9x 4.0, decided at a fresh attach
            reload();
            port_ = standin::add_port_library();
        } else {
            port_ = standin::add_port_driver();
        }
        ASSERT_EQ(state().platformKind == zevr::core::kPlatform9x40, route == PortRoute::Library);
        for (int32_t unit = 0; unit < kLptChannels; ++unit) {
            standin::add_lpt(("LPT" + std::to_string(unit + 1)).c_str());
            ASSERT_EQ(open_ok(("parallel-" + std::to_string(unit)).c_str()), unit);
        }
        channel_ = open_ok("tovparallel");
        ASSERT_EQ(channel_, kLptChannels);
        standin::record_clear();
    }

    // The stand-in call that carries a port request on this route.
    standin::Call request_call() const {
        return route_ == PortRoute::Driver ? standin::Call::DeviceIoControl : standin::Call::PortEntry;
    }

    // Port requests made since the channel opened, oldest first.
    std::vector<standin::CallEntry> requests() const { return calls_of(request_call()); }

    // The next request of code after skip others fails with error.
    void fail_request(uint32_t error, uint32_t skip = 0, uint32_t code = 0) {
        ASSERT_GE(standin::fail(request_call(), error, 1, skip, code), 0);
    }
    // The driver answers the next request of code after skip others with status.
    void answer_status(uint32_t code, int64_t status, uint32_t skip = 0) {
        const SimPortScript script = {code, skip, 1, 0, status};
        ASSERT_TRUE(sim_port_script(port_, &script));
    }

    PortRoute route_ = PortRoute::Driver;
    SimPort* port_ = nullptr;
    int32_t channel_ = -1;
};

// The parameterised form: every test runs once per route.
class PortRouteTest : public PortChannelTest, public ::testing::WithParamInterface<PortRoute> {
protected:
    void SetUp() override {
        PortChannelTest::SetUp();
        open_port(GetParam());
    }
};

inline Bytes input_before(const standin::CallEntry& entry) {
    return Bytes(entry.inputBefore, entry.inputBefore + entry.inputBeforeSize);
}

// Expects one request in place: the same storage in and out, size bytes each way.
inline void expect_in_place(const standin::CallEntry& entry, uint32_t code, const void* storage, uint32_t size) {
    EXPECT_EQ(entry.code, code);
    EXPECT_EQ(entry.input, storage);
    EXPECT_EQ(entry.output, storage);
    EXPECT_EQ(entry.inputSize, size);
    EXPECT_EQ(entry.outputSize, size);
}

}  // namespace zevr_test

#endif
