// system_faults_test.cpp - the system's own refusals, which no driver can
// give: no mapping for the shared region, no look at another process, no
// process times. They come from the test build of the DLL
// (src/platform/win32/win32_test_seam.h), so these tests run only in the
// wine_tests_seam run, whose copy of this program lies beside that build;
// each fault is set for one copy of the program through ZEVR_TEST_FAULTS.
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

using SystemFaults = DriverTest;

}  // namespace

// No region to be had: the copy works alone on a table of its own, and the
// shared table knows nothing of it.
TEST_F(SystemFaults, NoMappingMeansATableOfItsOwn) {
    const SharedTableView table;
    ASSERT_TRUE(table.ok()) << "error " << GetLastError();
    for (const char* faults : {"CreateFileMapping=8", "MapViewOfFile=5"}) {
        SCOPED_TRACE(faults);
        Channel mine("tovusb-1");
        ASSERT_EQ(mine.number, 0);
        RunningCopy alone;
        // It sees neither this process's slot 0 nor the tool taken there.
        EXPECT_EQ(start_holder(alone, faults, "tovusb-1 kalmusb-0"), (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(table.slots_of(alone.id()).empty());
        Channel kalm("kalmusb-0");
        EXPECT_EQ(kalm.number, 1);
        end_copy(alone);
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
