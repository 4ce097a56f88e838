// Tests of the simulated port driver: records, scripts, log, refusals.
#include "sim_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes byteRecord(uint16_t direction, uint16_t port, uint16_t data) {
    return Bytes{
        uint8_t(direction), uint8_t(direction >> 8), 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, uint8_t(port), uint8_t(port >> 8),
        uint8_t(data),      uint8_t(data >> 8)};
}

uint32_t statusAt(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class SimPortTest : public ::testing::Test {
protected:
    void SetUp() override { sim_port_init(port.get()); }

    // One request on a buffer that is input and output; returns 1 or 0.
    int request(uint32_t code, Bytes& buffer, uint32_t* error = nullptr, uint32_t* returned = nullptr) {
        uint32_t ignoredError = 0, ignoredReturned = 0;
        void* p = buffer.empty() ? nullptr : buffer.data();
        return sim_port_request(port.get(), code, p, uint32_t(buffer.size()), p, uint32_t(buffer.size()),
                                returned ? returned : &ignoredReturned, error ? error : &ignoredError);
    }

    void addScript(uint32_t code, uint32_t skip, uint32_t count, uint32_t failError, int64_t status) {
        SimPortScript script{code, skip, count, failError, status};
        ASSERT_EQ(1, sim_port_script(port.get(), &script));
    }

    std::unique_ptr<SimPort> port = std::make_unique<SimPort>();
};

TEST_F(SimPortTest, ByteWriteThenRead) {
    Bytes rec = byteRecord(1, 0x378, 0x1241);  // high bits of data are ignored
    uint32_t returned = 0;
    ASSERT_EQ(1, request(SIM_PORT_BYTE, rec, nullptr, &returned));
    EXPECT_EQ(12u, returned);
    EXPECT_EQ(0x41, port->io[0x378]);
    Bytes expect = byteRecord(1, 0x378, 0x1241);
    std::fill(expect.begin() + 2, expect.begin() + 6, 0);  // only the status changes
    EXPECT_EQ(expect, rec);

    port->io[0xFFFF] = 0x34;
    rec = byteRecord(0, 0xFFFF, 0xAAAA);
    ASSERT_EQ(1, request(SIM_PORT_BYTE, rec));
    EXPECT_EQ(0u, statusAt(rec, 2));
    EXPECT_EQ(0x34, rec[10]);
    EXPECT_EQ(0x00, rec[11]);
}

TEST_F(SimPortTest, CommandBufferGetsStatusOnly) {
    Bytes cmd{0x11, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0x33, 0x44, 0x55, 0x66};
    uint32_t returned = 0;
    ASSERT_EQ(1, request(SIM_PORT_COMMAND, cmd, nullptr, &returned));
    EXPECT_EQ((Bytes{0x11, 0x22, 0, 0, 0, 0, 0x33, 0x44, 0x55, 0x66}), cmd);
    EXPECT_EQ(10u, returned);
}

TEST_F(SimPortTest, SettingsRoundTripAndInfo) {
    Bytes set(25, 0xFF);
    for (int i = 0; i < 21; i++) {
        set[4 + i] = uint8_t(i + 1);
    }
    ASSERT_EQ(1, request(SIM_PORT_SET_SETTINGS, set));
    EXPECT_EQ(0u, statusAt(set, 0));

    Bytes get(25, 0xFF);
    ASSERT_EQ(1, request(SIM_PORT_GET_SETTINGS, get));
    EXPECT_EQ(0u, statusAt(get, 0));
    EXPECT_EQ(Bytes(set.begin() + 4, set.end()), Bytes(get.begin() + 4, get.end()));

    Bytes info(36, 0xFF);
    ASSERT_EQ(1, request(SIM_PORT_GET_INFO, info));
    Bytes expect(36, 0);
    const char name[] = "SIMPORT";
    std::copy(name, name + 7, expect.begin() + 4);
    EXPECT_EQ(expect, info);
}

TEST_F(SimPortTest, SeparateOutputCarriesCallersBytes) {
    Bytes in{0x11, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0x33, 0x44};
    Bytes out(8, 0xCC);
    uint32_t returned = 0, error = 0;
    ASSERT_EQ(1, sim_port_request(port.get(), SIM_PORT_COMMAND, in.data(), 8, out.data(), 6, &returned, &error));
    EXPECT_EQ((Bytes{0x11, 0x22, 0, 0, 0, 0, 0xCC, 0xCC}), out);
    EXPECT_EQ((Bytes{0x11, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0x33, 0x44}), in);
    EXPECT_EQ(6u, returned);
}

TEST_F(SimPortTest, ClaimCountsAndNeedsNoBuffers) {
    Bytes none;
    EXPECT_EQ(1, request(SIM_PORT_CLAIM, none));
    EXPECT_EQ(1, request(SIM_PORT_CLAIM, none));
    EXPECT_EQ(2u, port->claims);
}

// One request expected to be refused. size is given for input and output alike; error is 87 for a
// bad size or direction and 1 for a code the model does not serve.
struct RefusalCase {
    const char* name;
    uint32_t code;
    uint32_t size;
    uint32_t error;
};

// googletest finds this overload by the argument's type and uses it in failure messages; without
// it a case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SimPortRefusalTest : public SimPortTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SimPortRefusalTest, RefusedRequestLeavesBufferAlone) {
    const RefusalCase& c = GetParam();
    Bytes buffer(c.size, 0x5A);
    if (c.size >= 2) {
        buffer[0] = 2;  // a direction that no byte record has; harmless elsewhere
        buffer[1] = 0;
    }
    const Bytes before = buffer;
    uint32_t error = 0, returned = 0xDEAD;
    EXPECT_EQ(0, request(c.code, buffer, &error, &returned));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(0u, returned);
    EXPECT_EQ(before, buffer);
    ASSERT_NE(nullptr, sim_port_recent(port.get(), 0));
    EXPECT_EQ(c.code, sim_port_recent(port.get(), 0)->code);  // logged all the same
}

INSTANTIATE_TEST_SUITE_P(Cases, SimPortRefusalTest,
                         ::testing::Values(RefusalCase{"ByteRecordShort", SIM_PORT_BYTE, 11, 87},
                                           RefusalCase{"ByteDirectionTwo", SIM_PORT_BYTE, 12, 87},
                                           RefusalCase{"CommandShort", SIM_PORT_COMMAND, 5, 87},
                                           RefusalCase{"CommandEmpty", SIM_PORT_COMMAND, 0, 87},
                                           RefusalCase{"GetSettingsShort", SIM_PORT_GET_SETTINGS, 24, 87},
                                           RefusalCase{"SetSettingsShort", SIM_PORT_SET_SETTINGS, 24, 87},
                                           RefusalCase{"InfoShort", SIM_PORT_GET_INFO, 35, 87},
                                           RefusalCase{"UnknownCode", 0xA4102418u, 64, 1},
                                           RefusalCase{"ZeroCode", 0, 12, 1}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(SimPortTest, OutputSmallerThanRecordIsRefused) {
    Bytes in = byteRecord(1, 0x378, 0x41);
    Bytes out(11, 0xCC);
    uint32_t returned = 0, error = 0;
    EXPECT_EQ(0, sim_port_request(port.get(), SIM_PORT_BYTE, in.data(), 12, out.data(), 11, &returned, &error));
    EXPECT_EQ(87u, error);
    EXPECT_EQ(Bytes(11, 0xCC), out);
    EXPECT_EQ(0, port->io[0x378]);
    EXPECT_EQ(0, sim_port_request(port.get(), SIM_PORT_BYTE, nullptr, 12, nullptr, 12, &returned, &error));
    EXPECT_EQ(87u, error);
}

// One script, then a run of byte writes of 0x10 + i to port i: the status each
// request got, and whether its byte reached the port.
struct ScriptCase {
    const char* name;
    SimPortScript script;
    // statuses and written run in parallel, one entry per request; the length of statuses sets how
    // many requests are sent.
    std::vector<uint32_t> statuses;
    std::vector<bool> written;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class SimPortScriptTest : public SimPortTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(SimPortScriptTest, AppliesAfterSkipForCount) {
    const ScriptCase& c = GetParam();
    ASSERT_EQ(1, sim_port_script(port.get(), &c.script));
    for (size_t i = 0; i < c.statuses.size(); i++) {
        Bytes rec = byteRecord(1, uint16_t(i), uint16_t(0x10 + i));
        ASSERT_EQ(1, request(SIM_PORT_BYTE, rec)) << "request " << i;
        EXPECT_EQ(c.statuses[i], statusAt(rec, 2)) << "request " << i;
        EXPECT_EQ(c.written[i] ? 0x10 + i : 0u, port->io[i]) << "request " << i;
    }
}

// The 0xFF bytes that byteRecord puts in the status, read as one value: what a status the model
// leaves alone looks like.
const uint32_t kPreset = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Cases, SimPortScriptTest,
    ::testing::Values(
        ScriptCase{"SkipOneThenTwo", {SIM_PORT_BYTE, 1, 2, 0, 5}, {0, 5, 5, 0}, {true, false, false, true}},
        ScriptCase{"AnyCode", {0, 0, 1, 0, -3}, {0xFFFFFFFDu, 0}, {false, true}},
        ScriptCase{"LeaveStatus", {SIM_PORT_BYTE, 0, 1, 0, SIM_PORT_LEAVE_STATUS}, {kPreset, 0}, {false, true}},
        ScriptCase{"ZeroStatusServes", {SIM_PORT_BYTE, 0, 1, 0, 0}, {0, 0}, {true, true}},
        ScriptCase{
            "Always", {SIM_PORT_BYTE, 2, SIM_PORT_ALWAYS, 0, 7}, {0, 0, 7, 7, 7}, {true, true, false, false, false}},
        ScriptCase{"OtherCode", {SIM_PORT_COMMAND, 0, 5, 0, 9}, {0, 0}, {true, true}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

TEST_F(SimPortTest, FailScriptFailsWithoutTouchingAnything) {
    addScript(SIM_PORT_SET_SETTINGS, 0, 1, 31, 0);
    Bytes set(25, 0x42);
    uint32_t error = 0;
    EXPECT_EQ(0, request(SIM_PORT_SET_SETTINGS, set, &error));
    EXPECT_EQ(31u, error);
    EXPECT_EQ(Bytes(25, 0x42), set);
    EXPECT_EQ(0, port->settings[0]);
    EXPECT_EQ(1, request(SIM_PORT_SET_SETTINGS, set, &error));
    EXPECT_EQ(0u, error);
    EXPECT_EQ(0x42, port->settings[0]);
}

TEST_F(SimPortTest, MatchingScriptsAllCountSkipsFirstAnswers) {
    addScript(SIM_PORT_COMMAND, 1, 1, 0, 4);
    addScript(0, 0, 2, 0, 8);
    uint32_t got[3];
    for (uint32_t& s : got) {
        Bytes cmd(6, 0);
        ASSERT_EQ(1, request(SIM_PORT_COMMAND, cmd));
        s = statusAt(cmd, 2);
    }
    // First: only the any-code script is past its skip. Second: both are, the
    // first slot answers. Third: the any-code script has one request left.
    EXPECT_EQ(8u, got[0]);
    EXPECT_EQ(4u, got[1]);
    EXPECT_EQ(8u, got[2]);
}

TEST_F(SimPortTest, ScriptSlotsRunOutAndClear) {
    SimPortScript script{0, 0, 1, 0, 1};
    for (int i = 0; i < SIM_PORT_SCRIPTS; i++) {
        ASSERT_EQ(1, sim_port_script(port.get(), &script));
    }
    EXPECT_EQ(0, sim_port_script(port.get(), &script));
    sim_port_clear_scripts(port.get());
    Bytes cmd(6, 0xFF);
    ASSERT_EQ(1, request(SIM_PORT_COMMAND, cmd));
    EXPECT_EQ(0u, statusAt(cmd, 2));
}

TEST_F(SimPortTest, LogHoldsRequestsAsReceived) {
    EXPECT_EQ(nullptr, sim_port_recent(port.get(), 0));
    Bytes rec = byteRecord(0, 0x379, 0);
    request(SIM_PORT_BYTE, rec);
    Bytes big(40);
    for (size_t i = 0; i < big.size(); i++) {
        big[i] = uint8_t(i);
    }
    const Bytes sent = big;
    request(SIM_PORT_COMMAND, big);
    ASSERT_NE(sent, big);  // the model did write its status

    const SimPortLogEntry* last = sim_port_recent(port.get(), 0);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(SIM_PORT_COMMAND, last->code);
    EXPECT_EQ(40u, last->inputSize);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + SIM_PORT_LOG_BYTES),
              Bytes(last->input, last->input + SIM_PORT_LOG_BYTES));

    const SimPortLogEntry* first = sim_port_recent(port.get(), 1);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(SIM_PORT_BYTE, first->code);
    EXPECT_EQ(12u, first->inputSize);
    EXPECT_EQ(byteRecord(0, 0x379, 0), Bytes(first->input, first->input + 12));
    EXPECT_EQ(0, first->input[12]);
    EXPECT_EQ(nullptr, sim_port_recent(port.get(), 2));
}

TEST_F(SimPortTest, LogKeepsTheNewestRequests) {
    for (uint32_t i = 0; i < 70; i++) {
        Bytes cmd(6, uint8_t(i));
        request(SIM_PORT_COMMAND, cmd);
    }
    EXPECT_EQ(70u, port->requests);
    ASSERT_NE(nullptr, sim_port_recent(port.get(), 0));
    EXPECT_EQ(69, sim_port_recent(port.get(), 0)->input[0]);
    ASSERT_NE(nullptr, sim_port_recent(port.get(), SIM_PORT_LOG_SIZE - 1));
    EXPECT_EQ(6, sim_port_recent(port.get(), SIM_PORT_LOG_SIZE - 1)->input[0]);
    EXPECT_EQ(nullptr, sim_port_recent(port.get(), SIM_PORT_LOG_SIZE));
}

}  // namespace
