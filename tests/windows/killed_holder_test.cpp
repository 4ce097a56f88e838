// killed_holder_test.cpp - a process ended by TerminateProcess while it holds
// channels: its slots stay taken while it lives and come back, all of them,
// with the next open in another process; one killed in the middle of a
// transfer has its tool reset by that open, so the next holder's data lands
// where it is sent.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"
#include "shared_table_view.h"

namespace {

const char* const kHeldNames[] = {"tovusb-1", "kalmusb-0", "nepusb-0", "wexusb-2", "tovparallel", "serial-0"};
constexpr size_t kHeld = sizeof kHeldNames / sizeof kHeldNames[0];

std::vector<int32_t> sorted(std::vector<int32_t> values) {
    std::sort(values.begin(), values.end());
    return values;
}

using KilledHolder = DriverTest;

}  // namespace

TEST_F(KilledHolder, OneOpenElsewhereTakesBackEverySlotOfTheKilledProcess) {
    const SharedTableView table;
    ASSERT_TRUE(table.ok()) << "the library's region is not there, error " << GetLastError();
    std::string names;
    for (const char* name : kHeldNames) names += std::string(names.empty() ? "" : " ") + name;
    RunningCopy victim;
    const std::vector<int32_t> theirs = start_holding(victim, names);
    ASSERT_EQ(theirs.size(), kHeld);
    for (size_t i = 0; i < kHeld; ++i) ASSERT_GE(theirs[i], 0) << kHeldNames[i];
    // A second holder, alive throughout: a death elsewhere must not free its slot.
    RunningCopy survivor;
    const std::vector<int32_t> survivors = start_holding(survivor, "tovusb-2");
    ASSERT_EQ(survivors.size(), 1u);
    ASSERT_GE(survivors[0], 0);
    EXPECT_EQ(table.slots_of(victim.id()), sorted(theirs));
    EXPECT_EQ(table.slots_of(survivor.id()), survivors);
    const uint32_t claims = port_state().claims;

    // Alive, it keeps them all, under either name and whatever the options.
    const uint8_t share = ZEVR_OPEN_SHARE;
    for (const char* name : {"tovusb-1", "rixusb-1", "kalmusb-0", "nepusb-0", "wexusb-2", "tovparallel", "serial-0"}) {
        SCOPED_TRACE(name);
        uint32_t error = 1;
        EXPECT_EQ(zevr().open(name, &share, &error), ZEVR_ERR_BUSY);
        EXPECT_EQ(error, 0u);
    }
    EXPECT_EQ(table.slots_of(victim.id()), sorted(theirs));

    ASSERT_TRUE(victim.terminate());
    // The first open after its death frees every slot it held.
    Channel first(kHeldNames[0]);
    ASSERT_GE(first.number, 0) << "error " << first.error;
    EXPECT_EQ(table.slots_of(victim.id()), std::vector<int32_t>());
    for (int32_t channel : theirs) {
        if (channel == first.number) continue;
        EXPECT_EQ(SharedTableView::kind(table.claim(channel)), SharedTableView::kFreeKind) << "channel " << channel;
    }

    // Every device opens again, into the same slots, and works.
    std::vector<std::unique_ptr<Channel>> mine;
    std::vector<int32_t> ours = {first.number};
    for (size_t i = 1; i < kHeld; ++i) {
        mine.emplace_back(new Channel(kHeldNames[i]));
        EXPECT_GE(mine.back()->number, 0) << kHeldNames[i] << ": error " << mine.back()->error;
        ours.push_back(mine.back()->number);
    }
    EXPECT_EQ(sorted(ours), sorted(theirs));
    EXPECT_EQ(port_state().claims, claims + 1) << "the port was not claimed again";
    uint8_t reply[8] = {};
    int32_t length = 8;
    EXPECT_EQ(zevr().sendControl(first.number, 0, nullptr, nullptr, reply, &length, nullptr), 0);
    EXPECT_EQ(reply[0], ZEVR_BLOCK_CONTROL);

    // The survivor still holds its device.
    uint32_t error = 1;
    EXPECT_EQ(zevr().open("tovusb-2", nullptr, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(table.slots_of(survivor.id()), survivors);
}

TEST_F(KilledHolder, KilledInTheMiddleOfATransferLeavesTheToolUsable) {
    constexpr uint32_t kTool = ZEVRSIM_USBQA_0;
    // Each of the holder's transfers is 17 chunks of one block each.
    constexpr uint32_t kBlocksPerTransfer = 17;
    int insideATransfer = 0, betweenCommandAndStatus = 0;
    const uint32_t killAfter[] = {3, 20, 45, 70};
    for (uint32_t blocks : killAfter) {
        SCOPED_TRACE("killed after " + std::to_string(blocks) + " blocks");
        ASSERT_EQ(zevrsim_reset(control_), 0u);
        RunningCopy holder;
        const std::vector<int32_t> theirs = start_holding(holder, "--transfer tovusb-0");
        ASSERT_EQ(theirs.size(), 1u);
        ASSERT_GE(theirs[0], 0);
        for (int waited = 0; tool_state(kTool).blocksReceived < blocks; ++waited) {
            ASSERT_LT(waited, 10000) << "the holder does not transfer";
            Sleep(1);
        }
        ASSERT_TRUE(holder.terminate());
        const ZevrsimToolState state = tool_state(kTool);
        if (state.blocksReceived % kBlocksPerTransfer != 0 || state.blockPending) ++insideATransfer;
        if (state.blockPending) ++betweenCommandAndStatus;

        Channel channel("tovusb-0");
        ASSERT_EQ(channel.number, theirs[0]) << "error " << channel.error;
        // Killed between a send's command block and its data, the holder left
        // the tool waiting for that data: the first block of the next holder
        // would be taken as data. The open that finds the holder dead resets
        // the tool, after the death and before this holder's first block.
        const ZevrsimToolState opened = tool_state(kTool);
        EXPECT_EQ(opened.resets, state.resets + 1) << "no reset between the death and the next open";
        EXPECT_EQ(opened.blocksReceived, state.blocksReceived);
        EXPECT_EQ(opened.blockPending, 0u);
        uint32_t error = 1;
        // Four chunks there and back, at an odd address.
        std::vector<uint8_t> data(200001), back(data.size(), 0xEE);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + blocks);
        uint8_t status[8] = {};
        int32_t statusLength = 8;
        EXPECT_EQ(zevr().sendData(channel.number, nullptr, data.data(), static_cast<uint32_t>(data.size()), 0x777, 1,
                                  status, &statusLength, &error),
                  static_cast<int32_t>(data.size()));
        EXPECT_EQ(status[0], ZEVR_BLOCK_SEND);
        EXPECT_EQ(status[2], 0) << "the tool found fault with the last chunk";
        EXPECT_EQ(zevr().receiveData(channel.number, nullptr, back.data(), static_cast<uint32_t>(back.size()), 0x777, 1,
                                     status, &statusLength, &error),
                  static_cast<int32_t>(back.size()));
        EXPECT_EQ(status[0], ZEVR_BLOCK_RECEIVE);
        EXPECT_EQ(error, 0u);
        EXPECT_TRUE(back == data) << "the block came back changed";
    }
    // Ended at random moments the holder is almost always inside a call.
    EXPECT_GE(insideATransfer, 1);
    std::printf(
        "[ figures  ] %zu kills during transfers: %d inside a transfer by the block count, %d between a "
        "command block and its status\n",
        sizeof killAfter / sizeof killAfter[0], insideATransfer, betweenCommandAndStatus);
}
