// system_faults_test.cpp - the system's own refusals, which no driver can
// give: no mapping for the shared region, no look at another process, no
// process times; and a program stalled inside the region's initialisation.
// They come from the test build of the DLL
// (src/platform/win32/win32_test_seam.h), so these tests run only in the
// wine_tests_seam run, whose copy of this program lies beside that build;
// each fault is set for one copy of the program through ZEVR_TEST_FAULTS,
// the stall through ZEVR_TEST_STALL.
#include <string>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"
#include "shared_table_view.h"

namespace {

// Starts a copy holding names, with the faults set for it alone; the
// channels it reports.
std::vector<int32_t> start_holder(RunningCopy& copy, const char* faults, const std::string& names) {
    SetEnvironmentVariableA("ZEVR_TEST_FAULTS", faults);
    const std::vector<int32_t> channels = start_holding(copy, names);
    SetEnvironmentVariableA("ZEVR_TEST_FAULTS", nullptr);
    return channels;
}

// The copy ends and its id names no process any more.
void end_copy(RunningCopy& copy) {
    EXPECT_TRUE(copy.terminate());
    copy.release();
}

int32_t open_here(const char* name) {
    uint32_t error = 1;
    const int32_t channel = zevr().open(name, nullptr, &error);
    EXPECT_EQ(error, 0u) << name;
    return channel;
}

// Starts a copy that opens names round by round (child_process.h), with the
// environment variable, if any, set for it alone; its first round.
std::vector<int64_t> start_rounds(RunningCopy& copy, const char* variable, const std::string& value,
                                  const std::string& names, DWORD milliseconds = 10000) {
    if (variable) SetEnvironmentVariableA(variable, value.c_str());
    const std::string problem = copy.start(std::string(kOpenRoundsArgument) + " " + names);
    if (variable) SetEnvironmentVariableA(variable, nullptr);
    EXPECT_EQ(problem, "");
    return read_round(copy, milliseconds);
}

// The DLL let go of for a while, and loaded again however the test ends.
struct DllUnloaded {
    DllUnloaded() { unload_zevr_dll(); }
    ~DllUnloaded() { EXPECT_TRUE(load_zevr_dll()); }
};

using SystemFaults = DriverTest;

}  // namespace

// No region to be had: the copy never holds a device on a table of its own
// while another program may hold it on the shared one. Its opens answer -17
// with the mapping's error; Info works; the shared table knows nothing of it.
TEST_F(SystemFaults, NoMappingMeansNoChannel) {
    const SharedTableView table;
    ASSERT_TRUE(table.ok()) << "error " << GetLastError();
    const struct {
        const char* faults;
        int64_t error;
    } cases[] = {{"CreateFileMapping=8", 8}, {"MapViewOfFile=5", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        Channel mine("tovusb-1");
        ASSERT_EQ(mine.number, 0);
        RunningCopy alone;
        EXPECT_EQ(start_rounds(alone, "ZEVR_TEST_FAULTS", c.faults, "tovusb-1 kalmusb-0"),
                  (std::vector<int64_t>{ZEVR_ERR_NO_SHARED_TABLE, c.error, ZEVR_ERR_NO_SHARED_TABLE, c.error, 1}));
        EXPECT_TRUE(table.slots_of(alone.id()).empty());
        Channel kalm("kalmusb-0");
        EXPECT_EQ(kalm.number, 1);
        end_copy(alone);
    }
}

// The first program to load the library stalls in the middle of initialising
// the region (held as by a debugger) at each step of it. A second program
// waits 5 s and then opens nothing (-17, 1460) and writes nothing of the
// region; Info works. Once the first resumes, its initialisation is the only
// one: it opens its tool, the second's next open joins and finds it taken,
// and the table shows each program's channel and both programs counted.
TEST_F(SystemFaults, StalledInitialiserIsNeverTakenOver) {
    // The region goes with this process's DLL, so that the copy makes it anew.
    const DllUnloaded away;
    for (const char* step : {"region-claimed", "region-half-written", "region-written"}) {
        SCOPED_TRACE(step);
        const std::string token = std::to_string(GetCurrentProcessId()) + "-" + step;
        const HANDLE stalled = CreateEventA(nullptr, TRUE, FALSE, ("ZEVR.test." + token + ".stalled").c_str());
        const HANDLE resume = CreateEventA(nullptr, TRUE, FALSE, ("ZEVR.test." + token + ".resume").c_str());
        ASSERT_TRUE(stalled && resume);
        RunningCopy first;
        SetEnvironmentVariableA("ZEVR_TEST_STALL", (std::string(step) + ":" + token).c_str());
        EXPECT_EQ(first.start(std::string(kOpenRoundsArgument) + " tovusb-0"), "");
        SetEnvironmentVariableA("ZEVR_TEST_STALL", nullptr);
        ASSERT_EQ(WaitForSingleObject(stalled, 20000), WAIT_OBJECT_0) << "the first program did not stall";

        RunningCopy second;
        EXPECT_EQ(start_rounds(second, nullptr, "", "tovusb-0 kalmusb-0", 20000),
                  (std::vector<int64_t>{ZEVR_ERR_NO_SHARED_TABLE, 1460, ZEVR_ERR_NO_SHARED_TABLE, 1460, 1}));
        {
            const SharedTableView table;
            ASSERT_TRUE(table.ok());
            EXPECT_TRUE(table.slots_of(second.id()).empty());
        }

        SetEvent(resume);
        EXPECT_EQ(read_round(first, 10000), (std::vector<int64_t>{0, 0, 1}));
        EXPECT_TRUE(second.write_line("again"));
        EXPECT_EQ(read_round(second, 10000), (std::vector<int64_t>{ZEVR_ERR_BUSY, 0, 1, 0, 1}));
        {
            const SharedTableView table;
            ASSERT_TRUE(table.ok());
            EXPECT_EQ(table.slots_of(first.id()), std::vector<int32_t>{0});
            EXPECT_EQ(table.slots_of(second.id()), std::vector<int32_t>{1});
            EXPECT_EQ(table.attach_count(), 2) << "initialised more than once";
        }
        end_copy(first);
        end_copy(second);
        CloseHandle(stalled);
        CloseHandle(resume);
    }
}

// A look at another process that fails for any reason but "no such process"
// cannot prove it dead: its slots are kept. "No such process" frees them.
TEST_F(SystemFaults, FailedProcessLookKeepsTheSlot) {
    const SharedTableView table;
    ASSERT_TRUE(table.ok()) << "error " << GetLastError();
    RunningCopy dead;
    const std::vector<int32_t> held = start_holder(dead, "", "tovusb-2");
    ASSERT_EQ(held.size(), 1u);
    ASSERT_GE(held[0], 0);
    const DWORD deadId = dead.id();
    end_copy(dead);

    RunningCopy denied;
    EXPECT_EQ(start_holder(denied, "OpenProcess=5", "tovusb-2"), std::vector<int32_t>{ZEVR_ERR_BUSY});
    EXPECT_EQ(table.slots_of(deadId), held);
    end_copy(denied);

    RunningCopy gone;
    EXPECT_EQ(start_holder(gone, "OpenProcess=87", "tovusb-2"), held);
    EXPECT_TRUE(table.slots_of(deadId).empty());
    end_copy(gone);

    Channel again("tovusb-2");
    EXPECT_EQ(again.number, held[0]);
}

// Without process times a process is known by its id alone: its slots are
// kept while it runs and freed once it has ended, and a look that cannot
// read another's times still keeps that one's slots.
TEST_F(SystemFaults, NoProcessTimes) {
    RunningCopy timeless;
    const std::vector<int32_t> held = start_holder(timeless, "GetProcessTimes=1", "tovusb-3");
    ASSERT_EQ(held.size(), 1u);
    ASSERT_GE(held[0], 0);
    EXPECT_EQ(open_here("tovusb-3"), ZEVR_ERR_BUSY);
    end_copy(timeless);
    Channel again("tovusb-3");
    EXPECT_EQ(again.number, held[0]);

    Channel mine("nepusb-0");
    ASSERT_GE(mine.number, 0);
    RunningCopy looker;
    EXPECT_EQ(start_holder(looker, "GetProcessTimes=1", "nepusb-0"), std::vector<int32_t>{ZEVR_ERR_BUSY});
    end_copy(looker);
}
