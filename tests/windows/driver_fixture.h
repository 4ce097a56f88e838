// driver_fixture.h - the test driver zevrsim.sys (sim/driver) as the tests
// drive it: one control handle for the whole program, and a fixture that
// starts every test from the driver's loaded state.
#ifndef ZEVR_TESTS_WINDOWS_DRIVER_FIXTURE_H
#define ZEVR_TESTS_WINDOWS_DRIVER_FIXTURE_H

#include <cstring>
#include <vector>

#include "zevr_dll.h"
#include "zevrsim_control.h"

// INVALID_HANDLE_VALUE when the driver is not running in this prefix.
inline HANDLE driver_control() {
    static const HANDLE control = zevrsim_open();
    return control;
}

// The command blocks a tool took, oldest first (at most ZEVRSIM_BLOCK_LOG).
struct LoggedBlock {
    uint8_t bytes[ZEVRSIM_BLOCK_SIZE];
    uint8_t type() const { return bytes[0]; }
    uint8_t sequence() const { return bytes[1]; }
    uint32_t field(size_t offset) const {
        uint32_t value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
    uint32_t length() const { return field(2); }
    uint32_t address() const { return field(6); }
    uint32_t timeout() const { return field(10); }
    uint32_t reserved() const { return field(14); }
};

class DriverTest : public ZevrTest {
protected:
    void SetUp() override {
        ZevrTest::SetUp();
        if (HasFatalFailure()) return;
        control_ = driver_control();
        ASSERT_NE(control_, INVALID_HANDLE_VALUE) << "the test driver is not running (error " << GetLastError() << ")";
        ASSERT_EQ(zevrsim_reset(control_), 0u);
    }

    ZevrsimToolState tool_state(uint32_t tool) {
        ZevrsimToolState state = {};
        EXPECT_EQ(zevrsim_tool_state(control_, tool, &state), 0u);
        return state;
    }
    std::vector<LoggedBlock> blocks(uint32_t tool) {
        const ZevrsimToolState state = tool_state(tool);
        std::vector<LoggedBlock> logged(state.blocksLogged);
        for (uint32_t i = 0; i < state.blocksLogged; ++i) {
            std::memcpy(logged[state.blocksLogged - 1 - i].bytes, state.recentBlocks[i], ZEVRSIM_BLOCK_SIZE);
        }
        return logged;
    }
    ZevrsimPortState port_state() {
        ZevrsimPortState state = {};
        EXPECT_EQ(zevrsim_port_state(control_, &state), 0u);
        return state;
    }

    HANDLE control_ = INVALID_HANDLE_VALUE;
};

#endif
