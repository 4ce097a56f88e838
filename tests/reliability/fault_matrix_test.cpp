// Every platform call an export makes, failing in turn with a system error:
// the export must answer with its documented code and error-out value, make
// no further call but its documented clean-up, leave no handle, library or
// slot behind, and leave the channel usable (a failed close frees it).
//
// The calls are not listed by hand: each scenario runs once with the call
// record on, and each recorded call then fails in a run of its own.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "channel_checks.h"
#include "scenarios.h"
#include "zevrlink.h"

namespace zevr_rel {
namespace {

using standin::Call;

// Distinct per failing call, so that an error-out value proves whose error it holds.
constexpr uint32_t kErrorBase = 1200;

bool is_port(Target t) { return t == Target::PortDriver || t == Target::PortLibrary; }

uint32_t le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

int32_t raw_failure_code(Export exp) {
    switch (exp) {
    case Export::WriteCommand: return ZEVR_ERR_COMMAND_WRITE;
    case Export::WriteData: return ZEVR_ERR_DATA_WRITE;
    case Export::ReadData: return ZEVR_ERR_DATA_READ;
    default: return ZEVR_ERR_STATUS_READ;
    }
}

// What the failure tables give when the call at index (of the scenario's
// calls, in order) fails with error.
Outcome expected_failure(const Scenario& s, size_t index, Call call, uint32_t error) {
    const bool usb = s.target == Target::Usb;
    const int32_t asResult = static_cast<int32_t>(error);
    switch (s.exp) {
    case Export::Open: return {call == Call::DeviceIoControl ? ZEVR_ERR_CLAIM : ZEVR_ERR_OPEN, error, 0};
    case Export::Close: return {ZEVR_ERR_CLOSE, error, 0};
    case Export::WriteCommand:
    case Export::WriteData:
    case Export::ReadData:
    case Export::ReadStatus:
        // The port channel reports the system error as its result.
        if (is_port(s.target)) return {asResult, 0, 0};
        return {raw_failure_code(s.exp), error, 0};
    case Export::SendData:
    case Export::ReceiveData: {
        const int32_t dataFailure = s.exp == Export::SendData ? ZEVR_ERR_DATA_WRITE : ZEVR_ERR_DATA_READ;
        if (!usb) return {dataFailure, error, 0};
        // Each chunk is command block, data, status.
        const uint32_t chunks = static_cast<uint32_t>(index / 3 + 1);
        switch (index % 3) {
        case 0: return {ZEVR_ERR_COMMAND_WRITE, error, chunks};
        case 1: return {dataFailure, 0, chunks};  // the status read after it succeeded
        default: return {ZEVR_ERR_STATUS_READ, error, chunks};
        }
    }
    case Export::SendControl:
        if (!usb) return {ZEVR_ERR_COMMAND_WRITE, s.request == ZEVR_SERIAL_CLEAR_ERRORS ? 0 : error, 0};
        return {index == 0 ? ZEVR_ERR_COMMAND_WRITE : ZEVR_ERR_STATUS_READ, error, 1};
    case Export::Reset: return {ZEVR_ERR_RESET, error, 0};
    case Export::GetConfig:
        return is_port(s.target) ? Outcome{asResult, 0, 0} : Outcome{ZEVR_ERR_CONFIG_READ, error, 0};
    case Export::SetConfig:
        return is_port(s.target) ? Outcome{asResult, 0, 0} : Outcome{ZEVR_ERR_CONFIG_WRITE, error, 0};
    }
    return {};
}

// The calls documented to follow the failing one: clean-up, or the status
// read that ends a chunk whose data step failed. Nothing else is retried or
// carried on.
std::vector<Call> expected_tail(const Scenario& s, size_t index, Call call) {
    if (s.exp == Export::Open && call == Call::GetProcAddress) return {Call::FreeLibrary};
    if (s.exp == Export::Open && call == Call::DeviceIoControl) return {Call::CloseHandle};
    const bool framed = s.exp == Export::SendData || s.exp == Export::ReceiveData;
    if (framed && s.target == Target::Usb && index % 3 == 1) return {Call::DeviceIoControl};
    return {};
}

// When the clean-up call (or the status read) that follows the failing call
// fails too, with tailError: a clean-up failure changes nothing the caller
// sees, since the first failure is what the call reports; a failed status
// read is reported over the failed data step, with its own error.
Outcome expected_double_failure(const Scenario& s, size_t index, Call call, uint32_t error, uint32_t tailError) {
    Outcome outcome = expected_failure(s, index, call, error);
    const bool framed = s.exp == Export::SendData || s.exp == Export::ReceiveData;
    if (framed) {
        outcome.result = ZEVR_ERR_STATUS_READ;
        outcome.errorOut = tailError;
    }
    return outcome;
}

// After the failure, the same call again with nothing failing.
Outcome expected_rerun(const Scenario& s) {
    if (s.exp == Export::Close) return {ZEVR_ERR_CHANNEL, 0, 0};  // freed all the same
    return success_outcome(s);
}

// The platform calls of the last act(), without those the stand-in only records.
std::vector<standin::CallEntry> faultable_calls() {
    std::vector<standin::CallEntry> calls;
    for (size_t i = 0; i < standin::record_count(); ++i) {
        const standin::CallEntry entry = standin::record_entry(i);
        if (entry.call != Call::ProcessAlive && entry.call != Call::UnmapSharedRegion) calls.push_back(entry);
    }
    return calls;
}

std::vector<Call> kinds_of(const std::vector<standin::CallEntry>& calls, size_t from) {
    std::vector<Call> kinds;
    for (size_t i = from; i < calls.size(); ++i) kinds.push_back(calls[i].call);
    return kinds;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "; ";
    return text;
}

// With the faults gone the same call works again (a failed close has freed
// its slot), and closing everything leaves no handle, library or slot.
void expect_usable_again(ScenarioRun& run, const Scenario& s) {
    standin::clear_faults();
    EXPECT_EQ(run.act(), expected_rerun(s)) << "after the failure";
    close_all_channels();
    EXPECT_EQ(joined(audit(standard_paths())), "");
    EXPECT_EQ(taken_slots(), 0);
}

// Figures for the report, printed once the whole program has run.
struct Coverage {
    std::set<std::string> scenarios;
    std::set<Export> exports;
    std::set<Call> calls;
    size_t cases = 0;
    size_t cleanUpCases = 0;  // a clean-up call failing after the failure
};
Coverage& coverage() {
    static Coverage c;
    return c;
}

class CoverageReport : public ::testing::Environment {
public:
    void TearDown() override {
        const Coverage& c = coverage();
        if (c.cases == 0 && c.cleanUpCases == 0) return;
        std::string calls;
        for (Call call : c.calls) calls += std::string(calls.empty() ? "" : " ") + standin::call_name(call);
        printf(
            "fault matrix: %zu scenarios, %zu exports, %zu failing-call cases, %zu with their clean-up call "
            "failing too, %zu kinds of platform call (%s)\n",
            c.scenarios.size(), c.exports.size(), c.cases, c.cleanUpCases, c.calls.size(), calls.c_str());
    }
};
::testing::Environment* const kReport = ::testing::AddGlobalTestEnvironment(new CoverageReport);

class FaultMatrix : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrix, EveryPlatformCallFailsInTurn) {
    const Scenario& s = GetParam();
    std::vector<standin::CallEntry> baseline;
    {
        ScenarioRun run(s);
        EXPECT_EQ(run.act(), success_outcome(s));
        baseline = faultable_calls();
        EXPECT_EQ(joined(audit(standard_paths())), "");
    }
    coverage().scenarios.insert(scenario_name(s));

    for (size_t i = 0; i < baseline.size(); ++i) {
        const Call call = baseline[i].call;
        SCOPED_TRACE("call " + std::to_string(i) + " (" + standin::call_name(call) + ") fails");
        ScenarioRun run(s);
        const uint32_t error = kErrorBase + static_cast<uint32_t>(i);
        uint32_t skip = 0;
        for (size_t j = 0; j < i; ++j) skip += baseline[j].call == call;
        const int fault = standin::fail(call, error, 1, skip);
        ASSERT_GE(fault, 0);
        const std::vector<zevr_test::SlotView> tableBefore = zevr_test::table_snapshot();

        EXPECT_EQ(run.act(), expected_failure(s, i, call, error));
        EXPECT_EQ(standin::fault_fired(fault), 1u);

        // The calls up to the failing one, then only the documented tail.
        const std::vector<standin::CallEntry> made = faultable_calls();
        ASSERT_GT(made.size(), i);
        EXPECT_EQ(kinds_of(made, 0).size(), i + 1 + expected_tail(s, i, call).size());
        for (size_t j = 0; j <= i; ++j) EXPECT_EQ(made[j].call, baseline[j].call) << "call " << j;
        EXPECT_TRUE(made[i].injected);
        EXPECT_EQ(kinds_of(made, i + 1), expected_tail(s, i, call));
        if (s.exp == Export::WriteCommand && is_port(s.target)) {
            // The system error lands in the command buffer's status field.
            ASSERT_GE(run.buffer().size(), 6u);
            EXPECT_EQ(le32(run.buffer().data() + 2), error);
        }

        // Nothing left open that no channel holds; a failed open leaves no trace.
        EXPECT_EQ(joined(audit(standard_paths())), "");
        if (s.exp == Export::Open) {
            EXPECT_TRUE(zevr_test::table_snapshot() == tableBefore);
        }

        expect_usable_again(run, s);

        coverage().exports.insert(s.exp);
        coverage().calls.insert(call);
        ++coverage().cases;
    }
}

// The calls a failure leads to (FreeLibrary after a missing entry,
// CloseHandle after a refused claim, the status read after a failed data
// step) are not on a successful run's record: fail each of them too, after
// the failure that leads to it.
TEST_P(FaultMatrix, CleanUpCallsFailToo) {
    const Scenario& s = GetParam();
    std::vector<standin::CallEntry> baseline;
    {
        ScenarioRun run(s);
        run.act();
        baseline = faultable_calls();
    }
    for (size_t i = 0; i < baseline.size(); ++i) {
        const Call call = baseline[i].call;
        const std::vector<Call> tail = expected_tail(s, i, call);
        if (tail.empty()) continue;
        ASSERT_EQ(tail.size(), 1u);
        SCOPED_TRACE("call " + std::to_string(i) + " (" + standin::call_name(call) + ") fails, then its " +
                     standin::call_name(tail[0]));
        ScenarioRun run(s);
        const uint32_t error = kErrorBase + static_cast<uint32_t>(i);
        const uint32_t tailError = error + 500;
        // A fault counts every matching call against its skip, failed or not,
        // so the tail call's skip is the calls of its kind up to and including i.
        uint32_t skip = 0, tailSkip = 0;
        for (size_t j = 0; j < i; ++j) skip += baseline[j].call == call;
        for (size_t j = 0; j <= i; ++j) tailSkip += baseline[j].call == tail[0];
        const int first = standin::fail(call, error, 1, skip);
        const int second = standin::fail(tail[0], tailError, 1, tailSkip);
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        const std::vector<zevr_test::SlotView> tableBefore = zevr_test::table_snapshot();

        EXPECT_EQ(run.act(), expected_double_failure(s, i, call, error, tailError));
        EXPECT_EQ(standin::fault_fired(first), 1u);
        EXPECT_EQ(standin::fault_fired(second), 1u);

        // Nothing made after the failed tail call, and nothing left open.
        const std::vector<standin::CallEntry> made = faultable_calls();
        ASSERT_EQ(made.size(), i + 2);
        EXPECT_TRUE(made[i].injected);
        EXPECT_EQ(made[i + 1].call, tail[0]);
        EXPECT_TRUE(made[i + 1].injected);
        EXPECT_EQ(joined(audit(standard_paths())), "");
        if (s.exp == Export::Open) {
            EXPECT_TRUE(zevr_test::table_snapshot() == tableBefore);
        }

        expect_usable_again(run, s);
        coverage().scenarios.insert(scenario_name(s));
        coverage().exports.insert(s.exp);
        coverage().calls.insert(tail[0]);
        ++coverage().cleanUpCases;
    }
}

INSTANTIATE_TEST_SUITE_P(AllExports, FaultMatrix, ::testing::ValuesIn(all_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return scenario_name(info.param); });

}  // namespace
}  // namespace zevr_rel
