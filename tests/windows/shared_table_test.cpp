// shared_table_test.cpp - two Windows processes and the one channel table.
#include "child_process.h"
#include "zevr_dll.h"

namespace {

// Wine frees an ended process a moment after it ends (once its last handle
// is gone); from then on its id names no process.
bool wait_until_id_is_free(DWORD id) {
    for (int round = 0; round < 100; ++round) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
        CloseHandle(process);
        Sleep(50);
    }
    return false;
}

// Whether the test still holds the ended holder's process object when it opens
// again: a process that has ended but is still referenced, or an id that
// names no process at all.
class SharedTableTest : public ZevrTest, public ::testing::WithParamInterface<bool> {};

}  // namespace

TEST_P(SharedTableTest, ChannelOfAnotherProcessIsTakenUntilThatProcessEnds) {
    const bool keepProcessObject = GetParam();
    ChannelHolder holder;
    ASSERT_EQ(holder.start("serial-0"), "");
    const int32_t theirs = holder.opened();
    ASSERT_GE(theirs, 0) << "the holder's open failed";

    uint32_t error = 1;
    EXPECT_EQ(zevr().open("serial-0", nullptr, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(error, 0u);

    // Their handle means nothing here: the slot is not open in this process.
    uint8_t byte = 0x55;
    EXPECT_EQ(zevr().writeData(theirs, nullptr, &byte, 1, &error), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(zevr().readData(theirs, nullptr, &byte, 1, &error), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(zevr().close(theirs, nullptr, &error), ZEVR_ERR_CHANNEL);
    // ... and a close from here did not free it.
    EXPECT_EQ(zevr().open("serial-0", nullptr, &error), ZEVR_ERR_BUSY);

    ASSERT_TRUE(holder.terminate());
    if (!keepProcessObject) {
        holder.release();
        ASSERT_TRUE(wait_until_id_is_free(holder.id()));
    }

    // The holder never closed: its slot is taken back for the next open.
    Channel mine("serial-0");
    EXPECT_GE(mine.number, 0) << "error " << mine.error;
}

INSTANTIATE_TEST_SUITE_P(HolderEnded, SharedTableTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ProcessStillReferenced" : "ProcessGone";
                         });
