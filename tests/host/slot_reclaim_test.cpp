// Slots of other processes (slot_reclaim.cpp): a live owner's slots are not
// open here and keep their devices busy; an ended owner's are freed when they
// decide an open (its device wanted, or a full table), each owner looked at
// once, and a tool it left half-sent to is reset first; whatever the region
// says, this process's own channels stay its own.
#include <errno.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "open_close_fixture.h"
#include "platform/driver_codes.h"
#include "process_start.h"

namespace zevr_test {
namespace {

using namespace zevr::core;
using standin::Call;
using zevr::platform::start_tag;

constexpr uint8_t kShare = ZEVR_OPEN_SHARE;
constexpr const char* kDriver = standin::kPortDriverPath;

class SlotReclaim : public OpenCloseFixture {};

constexpr uint32_t kOtherId = 0x7FFF1234u;  // beyond any real process id
constexpr uint64_t kOtherStart = 987654321;

TEST_F(SlotReclaim, SlotsOfALiveProcessAreNotOpenHere) {
    standin::add_serial_port("COM1");
    standin::add_usb_tool(kUsbToolPath, 16);
    standin::add_port_driver();
    standin::mark_process_alive(kOtherId, kOtherStart, true);
    plant_slot(3, kSerial, kOtherId, kOtherStart, "COM1");
    plant_slot(4, kUsbPipe, kOtherId, kOtherStart, kUsbToolPath);
    plant_slot(5, kPortDriver, kOtherId, kOtherStart, kDriver);
    const std::vector<SlotView> before = table_snapshot();

    standin::record_clear();
    for (int32_t channel : {3, 4, 5}) {
        for (const ChannelCall& call : channel_calls()) {
            uint32_t error = 0xDEAD;
            EXPECT_EQ(call.call(channel, &error), call.notOpenHere) << call.name << " on " << channel;
            EXPECT_EQ(error, 0u);
        }
    }
    EXPECT_EQ(standin::record_count(), 0u);

    // Their devices are still taken, and another process's port channel
    // cannot be shared from here.
    const char* busy[] = {"serial-0", "rixusb-0", "tovusb-0", "tovparallel"};
    for (const char* name : busy) {
        for (const uint8_t* options : {static_cast<const uint8_t*>(nullptr), &kShare}) {
            uint32_t error = 0xDEAD;
            EXPECT_EQ(open(name, options, &error), ZEVR_ERR_BUSY) << name;
            EXPECT_EQ(error, 0u);
        }
    }
    EXPECT_TRUE(table_snapshot() == before);
    EXPECT_EQ(standin::record_count(Call::CreateFile), 0u);

    // Once that process has ended its slots go to the next open.
    standin::mark_process_alive(kOtherId, kOtherStart, false);
    EXPECT_EQ(open_ok("serial-0"), 0);
    for (int32_t channel : {3, 4, 5}) expect_free(channel);
}

// The duplicate check compares paths up to the terminator: what a slot holds
// after it never counts, a longer path is another device.
TEST_F(SlotReclaim, DuplicatePathsCompareUpToTheTerminator) {
    standin::mark_process_alive(kOtherId, kOtherStart, true);
    standin::add_serial_port("COM1");
    standin::add_usb_tool(kUsbToolPath, 16);
    const struct {
        const char* label;
        int32_t kind;
        const char* path;
        const char* name;
        int32_t result;  // -13, or the channel the open gets
    } cases[] = {
        {"garbage after COM1", kSerial, "COM1", "serial-0", ZEVR_ERR_BUSY},
        {"garbage after a USB path", kUsbPipe, "\\\\.\\usbqa-0", "rixusb-0", ZEVR_ERR_BUSY},
        {"a longer path", kSerial, "COM10", "serial-0", 0},
        {"a shorter path", kUsbPipe, "\\\\.\\usbqa-", "tovusb-0", 0},
        {"a 31-byte path", kUsbPipe, "\\\\.\\usbqa-0xxxxxxxxxxxxxxxxxxxx", "tovusb-0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_world();
        standin::mark_process_alive(kOtherId, kOtherStart, true);
        standin::add_serial_port("COM1");
        standin::add_usb_tool(kUsbToolPath, 16);
        plant_slot(5, c.kind, kOtherId, kOtherStart, c.path);
        SharedSlot& slot = state().channels[5];
        for (size_t i = strlen(c.path) + 1; i < kDevicePathSize; ++i) slot.devicePath[i] = static_cast<char>('A' + i);
        uint32_t error = 0xDEAD;
        EXPECT_EQ(open(c.name, nullptr, &error), c.result);
        EXPECT_EQ(error, 0u);
    }
}

// A process that runs until the test is done with it: a forked child that
// waits for its pipe to close.
class RunningProcess {
public:
    RunningProcess() {
        int ends[2];
        if (pipe(ends) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ends[1]);
            char byte;
            while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ::close(ends[0]);
        pipe_ = ends[1];
    }
    ~RunningProcess() {
        ::close(pipe_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    uint32_t id() const { return static_cast<uint32_t>(pid_); }
    // Its start time, as the stand-in reads it.
    uint64_t start_time() const { return process_start_time(pid_); }

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
};

// Takes every free slot for a process that runs, each with a path of its own
// that no test opens.
void fill_with_live_slots() {
    standin::mark_process_alive(kOtherId, kOtherStart, true);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        if (claim_kind(load_claim(shared().channels[channel])) != kFree) continue;
        const std::string path = "\\\\.\\usbqd-" + std::to_string(1000 + channel);
        plant_slot(channel, kUsbReserved, kOtherId, kOtherStart, path.c_str());
    }
}

// An ended owner's slots stay taken until they decide an open: a common open
// asks nothing about them; a full table frees every ended owner's slots,
// looking at each distinct owner once.
TEST_F(SlotReclaim, StaleSlotsAreReclaimedWhenTheTableIsFull) {
    const RunningProcess running;
    ASSERT_GT(running.id(), 0u);
    const uint32_t other = running.id();
    const uint64_t otherStart = running.start_time();
    const uint32_t ended = kOtherId + 1;
    standin::mark_process_alive(kOtherId, kOtherStart, true);
    standin::mark_process_alive(ended, 0, false);
    struct StaleCase {
        const char* label;
        int32_t kind;
        uint32_t owner;
        uint64_t start;
        bool kept;
    } cases[] = {
        {"live owner", kSerial, kOtherId, kOtherStart, true},
        {"running process", kUsbPipe, other, otherStart, true},
        {"open in progress, live", kOpening, kOtherId, kOtherStart, true},
        {"ended owner", kSerial, ended, 5, false},
        {"open in progress, ended", kOpening, ended, 5, false},
        {"shared port, ended", kPortDriver, ended, 5, false},
        {"id reused by another process", kUsbPipe, other, otherStart + 1, false},
        {"open in progress, id reused", kOpening, other, otherStart + 1, false},
        {"no such process", kLptFile, 0x7FFFFFF0u, 5, false},
        {"our id, our start, opening here", kUsbPipe, self().id, self().startTime, true},
        {"our id, open in progress", kOpening, self().id, self().startTime, true},
        {"our id, an earlier start", kSerial, self().id, self().startTime - 1, false},
        {"our id, another start", kPortDriver, self().id, self().startTime + 7, false},
        {"our id, another start, resetting", kResetting, self().id, self().startTime + 9, false},
    };
    const int32_t count = static_cast<int32_t>(sizeof(cases) / sizeof(cases[0]));
    // Owners other than this process, each looked at once: the live one, the
    // running process, the ended one, the reused id and the missing process.
    const size_t distinctOwners = 5;
    const int32_t first = 10;
    for (int32_t i = 0; i < count; ++i)
        plant_slot(first + i, cases[i].kind, cases[i].owner, cases[i].start, "\\\\.\\usbqa-9", 2);

    // A common open asks nothing about other slots and frees none.
    standin::add_usb_tool(kUsbToolPath, 16);
    standin::record_clear();
    EXPECT_EQ(open_ok("tovusb-0"), 0);
    EXPECT_EQ(standin::record_count(Call::ProcessAlive), 0u);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(slot_kind(first + i), cases[i].kind) << cases[i].label;

    fill_with_live_slots();
    standin::add_usb_tool("\\\\.\\usbqb-0", 16);
    standin::record_clear();
    const int32_t channel = open_ok("kalmusb-0");
    EXPECT_EQ(channel, first + 3) << "the lowest slot freed";
    EXPECT_EQ(standin::record_count(Call::ProcessAlive), distinctOwners);
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].label);
        if (first + i == channel) continue;
        const SharedSlot& slot = state().channels[first + i];
        if (cases[i].kept) {
            EXPECT_EQ(load_claim(slot), make_claim(cases[i].kind, cases[i].owner, start_tag(cases[i].start)));
            EXPECT_EQ(slot.shareCount, 2u);
        } else {
            expect_free(first + i);
        }
    }
}

// The device being opened is held by a process that has ended: that owner's
// slots, all of them, are freed and the open goes on, into the lowest slot
// then free; held by a live one, the open is refused. One look each time.
TEST_F(SlotReclaim, ADeviceHeldByAnEndedProcessIsReclaimedWithItsOtherSlots) {
    const uint32_t ended = kOtherId + 5;
    standin::mark_process_alive(ended, 77, false);
    standin::mark_process_alive(kOtherId, kOtherStart, true);
    standin::add_serial_port("COM1");
    standin::add_usb_tool(kUsbToolPath, 16);
    standin::add_usb_tool("\\\\.\\usbqa-1", 16);
    plant_slot(0, kUsbPipe, ended, 77, kUsbToolPath);
    plant_slot(1, kUsbPipe, kOtherId, kOtherStart, "\\\\.\\usbqa-1");
    plant_slot(3, kSerial, ended, 77, "COM1");
    plant_slot(7, kLptFile, ended, 77, "LPT1");
    plant_slot(8, kOpening, ended, 77, "");
    plant_slot(9, kSerial, ended, 78, "COM2");  // the same id at another time: another owner
    standin::record_clear();
    EXPECT_EQ(open_ok("serial-0"), 0);
    EXPECT_EQ(standin::record_count(Call::ProcessAlive), 1u);
    for (int32_t channel : {3, 7, 8}) expect_free(channel);
    EXPECT_EQ(slot_kind(1), kUsbPipe) << "a live owner's slot was freed";
    EXPECT_EQ(slot_kind(9), kSerial) << "another owner's slot was freed without a look";
    plant_slot(9, kFree, 0, 0, "");

    standin::record_clear();
    uint32_t error = 0xDEAD;
    EXPECT_EQ(open("rixusb-1", nullptr, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(standin::record_count(Call::ProcessAlive), 1u);
    // This process's own devices need no look at all.
    EXPECT_EQ(open("serial-0", nullptr, &error), ZEVR_ERR_BUSY);
    EXPECT_EQ(standin::record_count(Call::ProcessAlive), 1u);

    // A process that died while it reset a dead holder's tool: the tool is
    // reset after all and opens.
    const uint32_t resetter = kOtherId + 6;
    standin::mark_process_alive(resetter, 31, false);
    SimTool* tool = standin::add_usb_tool("\\\\.\\usbqa-2", 16);
    plant_slot(9, kResetting, resetter, 31, "\\\\.\\usbqa-2");
    EXPECT_EQ(open_ok("tovusb-2"), 2);
    EXPECT_EQ(tool->resets, 1u);
    expect_free(9);
}

// The region is anyone's to write: what it says of a slot never takes a
// channel number from this process while it holds it.
TEST_F(SlotReclaim, RewrittenSlotsNeverTakeThisProcesssChannels) {
    standin::SerialLine* line = standin::add_serial_port("COM1");
    standin::add_usb_tool(kUsbToolPath, 16);
    standin::add_usb_tool("\\\\.\\usbqa-1", 16);
    const uint32_t nobody = 0x7FFFFFF0u;
    const struct {
        const char* label;
        uint64_t claim;  // what slot 0 is rewritten to
        uint32_t shareCount;
    } cases[] = {
        {"owner that does not exist", make_claim(kSerial, nobody, 5), 0},
        {"free", kFreeClaim, 0},
        {"free with a count", kFreeClaim, 9},
        {"another kind, ended owner", make_claim(kUsbPipe, nobody, 5), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_world();
        line = standin::add_serial_port("COM1");
        standin::add_usb_tool(kUsbToolPath, 16);
        ASSERT_EQ(open_ok("serial-0"), 0);
        const zevr::platform::Handle com1 = local_channel(0).handle;
        store_claim(state().channels[0], c.claim);
        state().channels[0].shareCount = c.shareCount;

        const int32_t usb = open_ok("tovusb-0");
        EXPECT_EQ(usb, 1) << "the held channel number was taken";
        EXPECT_EQ(state().channels[usb].shareCount, 0u);
        EXPECT_EQ(local_kind(local_channel(0)), kSerial);
        EXPECT_EQ(local_channel(0).handle, com1);
        // The old number still reaches COM1, and its close releases COM1.
        EXPECT_EQ(ZEVORCommWriteData(0, nullptr, "ping", 4, nullptr), 4);
        const std::vector<uint8_t> received = standin::peer_received(line);
        EXPECT_EQ(std::string(received.begin(), received.end()), "ping");
        EXPECT_EQ(close(0), 0);
        EXPECT_EQ(standin::open_count("COM1"), 0u);
        EXPECT_EQ(close(0), ZEVR_ERR_CHANNEL);
        EXPECT_EQ(local_kind(local_channel(usb)), kUsbPipe);
        // COM1 opens again.
        const int32_t again = open_ok("serial-0");
        EXPECT_GE(again, 0);
        EXPECT_EQ(close(again), 0);
        EXPECT_EQ(close(usb), 0);
    }
}

// A holder that died between a send's command block and its data left its
// tool waiting for the data. The tool's transport is reset once the holder is
// found dead and before anyone's next block reaches it; a reset that cannot
// be done (its open, its request or its close failing) fails nothing and
// frees the slot all the same, and no path but a USB tool's is opened for it.
TEST_F(SlotReclaim, ADeadHoldersToolIsResetBeforeTheNextHolderWrites) {
    const uint32_t ended = kOtherId + 4;
    enum class ResetFault { None, Open, Request, Close };
    const struct {
        const char* label;
        const char* path;  // the dead holder's slot
        ResetFault fault;  // of the reset's own calls
        bool toolReset;    // the half-sent block is gone before the next holder writes
    } cases[] = {
        {"tool waiting for data", kUsbToolPath, ResetFault::None, true},
        {"reset's open refused", kUsbToolPath, ResetFault::Open, false},
        {"reset refused", kUsbToolPath, ResetFault::Request, false},
        {"reset's close failing", kUsbToolPath, ResetFault::Close, true},
        {"tool gone", "\\\\.\\usbqc-7", ResetFault::None, false},
        {"not a tool's path", "COM1", ResetFault::None, false},
        {"path with more after the unit", "\\\\.\\usbqa-0 ", ResetFault::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_world();
        standin::mark_process_alive(ended, 0, false);
        standin::add_serial_port("COM1");
        SimTool* tool = standin::add_usb_tool(kUsbToolPath, 0x1000);
        plant_slot(5, kUsbPipe, ended, 9, c.path);
        fill_with_live_slots();  // a full table frees it whatever its path
        // Its last block announced 64 bytes for address 0x200 that never came.
        const uint8_t block[18] = {ZEVR_BLOCK_SEND, 0xC1, 64, 0, 0, 0, 0, 2, 0, 0, 0xF5, 1, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(sim_tool_write(tool, block, sizeof(block), nullptr, nullptr), 1);
        ASSERT_TRUE(tool->blockPending);
        // Each fails the first such call, the reset's: the channel's own open comes after it.
        int fault = -1;
        if (c.fault == ResetFault::Open) fault = standin::fail(Call::CreateFile, 5, 1, 0, 0, kUsbToolPath);
        if (c.fault == ResetFault::Request)
            fault = standin::fail(Call::DeviceIoControl, 31, 1, 0, zevr::driver::kIoctlResetTransport);
        if (c.fault == ResetFault::Close) fault = standin::fail(Call::CloseHandle, 6, 1, 0, 0, kUsbToolPath);
        standin::record_clear();

        const int32_t channel = open_ok("tovusb-0");
        ASSERT_EQ(channel, 5);
        if (fault >= 0) EXPECT_EQ(standin::fault_fired(fault), 1u);
        EXPECT_EQ(tool->resets, c.toolReset ? 1u : 0u);
        EXPECT_EQ(bool(tool->blockPending), !c.toolReset);
        EXPECT_EQ(standin::open_count("COM1"), 0u);
        EXPECT_EQ(standin::open_count(kUsbToolPath), 1u) << "the reset's own handle was left open";
        if (c.toolReset) {
            // Reset through a handle of its own, closed before the channel's open.
            ASSERT_EQ(standin::record_count(Call::CreateFile), 2u);
            const long reset = standin::record_find(Call::DeviceIoControl);
            ASSERT_GE(reset, 0);
            EXPECT_EQ(standin::record_entry(reset).code, zevr::driver::kIoctlResetTransport);
            const long channelOpen = standin::record_find(Call::CreateFile, standin::record_find(Call::CreateFile) + 1);
            EXPECT_LT(reset, channelOpen);
            EXPECT_LT(standin::record_find(Call::CloseHandle), channelOpen);
            // The next holder's block is a block, and its data lands where sent.
            uint8_t data[100];
            for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(i + 1);
            EXPECT_EQ(ZEVORCommSendData(channel, nullptr, data, sizeof(data), 0x300, 1, nullptr, nullptr, nullptr),
                      100);
            EXPECT_EQ(memcmp(tool->memory + 0x300, data, sizeof(data)), 0);
        }
        EXPECT_EQ(close(channel), 0);
    }
}

TEST_F(SlotReclaim, FullTableOfStaleSlotsStillOpens) {
    const uint32_t ended = kOtherId + 2;
    standin::mark_process_alive(ended, 0, false);
    const int32_t kinds[] = {kSerial, kUsbPipe, kPortDriver, kLptFile, kUsbReserved, kOpening};
    for (int32_t channel = 0; channel < kChannelCount; ++channel)
        plant_slot(channel, kinds[channel % 6], ended, 77, "COM1", channel % 3);
    standin::add_serial_port("COM1");
    EXPECT_EQ(open_ok("serial-0"), 0);
    for (int32_t channel = 1; channel < kChannelCount; ++channel) expect_free(channel);
}

TEST_F(SlotReclaim, NullNameOnAFullTableOfStaleSlots) {
    // Reclaiming comes first, so the answer is about the name, not the table.
    const uint32_t ended = kOtherId + 3;
    standin::mark_process_alive(ended, 0, false);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) plant_slot(channel, kSerial, ended, 1, "COM9");
    uint32_t error = 0xDEAD;
    EXPECT_EQ(open(nullptr, nullptr, &error), ZEVR_ERR_NAME_OR_KIND);
    EXPECT_EQ(error, 0u);
    for (int32_t channel = 0; channel < kChannelCount; ++channel) expect_free(channel);
}

}  // namespace
}  // namespace zevr_test
