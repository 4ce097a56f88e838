// diagnostics_test.cpp - zevrlink status and trace (zevrlink.exe, named by
// --zevrlink=PATH) watching other processes of the real DLL: holders of
// channels of several kinds, one of them killed, and this program's own calls.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "com_peer.h"
#include "driver_fixture.h"
#include "shared_table_view.h"
#include "tool_run.h"

namespace {

// The bare file name of this executable: C:\t\a.exe gives a.exe. With no separator in the path,
// find_last_of gives npos, npos + 1 wraps to 0 and the whole name is kept. The status test
// compares it with the image shown for live holders.
std::string own_image() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name(path, length);
    return name.substr(name.find_last_of("\\/") + 1);
}

class Diagnostics : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(zevrlink_program().empty()) << "give the test --zevrlink=PATH";
    }
    // zevrlink tracing this program's calls, until it has shown count records.
    void start_tracing_this_program(ToolRun& tracer, int count, const std::string& more = "") {
        start_tracing_this_program(tracer, "--count " + std::to_string(count) + " --seconds 60" + more);
    }
    // ... or until what the options say.
    void start_tracing_this_program(ToolRun& tracer, const std::string& until) {
        const std::string self = std::to_string(GetCurrentProcessId());
        ASSERT_EQ(tracer.start(zevrlink_program(), "--json trace " + until + " --pid " + self), "");
        ASSERT_TRUE(tracer.wait_for_error_text("tracing", 30000)) << tracer.errors();
    }
};

TEST_F(Diagnostics, StatusShowsEveryHoldersSlotsItsProgramAndTheStaleOneOfAKilledHolder) {
    RunningCopy holder, killed;
    // The channels come back in the order of the names, and the expected table below picks them by
    // that index.
    const std::vector<int32_t> held = start_holding(holder, "tovusb-1 kalmusb-0 tovparallel serial-0");
    const std::vector<int32_t> lost = start_holding(killed, "nepusb-0");
    ASSERT_EQ(held.size(), 4u);
    ASSERT_EQ(lost.size(), 1u);
    for (int32_t channel : held) ASSERT_GE(channel, 0);
    ASSERT_GE(lost[0], 0);
    // Ended without closing, the killed copy leaves its slot taken. No open may come between here
    // and the status runs, since an open in another process takes back a dead holder's slots.
    ASSERT_TRUE(killed.terminate());

    // status does not load the library: the count it shows leaves it out.
    SharedTableView region;
    ASSERT_TRUE(region.ok());
    // Read before the tool runs and again after it, so the count shown can be checked and the tool
    // seen to leave it unchanged.
    const int32_t attached = region.attach_count();
    DWORD exitCode = 0;
    const std::string json = run_zevrlink("--json status", &exitCode);
    ASSERT_EQ(exitCode, 0u) << json;
    EXPECT_EQ(flat_object(json)["otherPrograms"], "true") << json;
    EXPECT_EQ(flat_object(json)["attachCount"], std::to_string(attached)) << json;
    EXPECT_EQ(region.attach_count(), attached);

    struct Expected {
        int32_t channel;
        const char* kind;
        const char* path;
        DWORD owner;
        bool stale;
    };
    // The order matters: row i is compared with the i-th slot kept from the tool's list, so the
    // four slots of the first holder precede the one of the killed copy.
    const Expected expected[] = {
        {held[0], "UsbPipe", "\\\\.\\usbqa-1", holder.id(), false},
        {held[1], "UsbPipe", "\\\\.\\usbqb-0", holder.id(), false},
        {held[2], "PortDriver", "\\\\.\\LPTGATE0", holder.id(), false},
        {held[3], "Serial", "COM1", holder.id(), false},
        {lost[0], "UsbPipe", "\\\\.\\usbqc-0", killed.id(), true},
    };
    // Slots that earlier tests' killed holders left are no concern here.
    std::vector<FlatObject> slots;
    for (const FlatObject& slot : objects_in_array(json, "slots")) {
        // A slot without ownerPid, or with text that is no number, throws here and fails the test.
        const DWORD owner = std::stoul(slot.at("ownerPid"));
        EXPECT_NE(owner, GetCurrentProcessId()) << "this program holds nothing";
        if (owner == holder.id() || owner == killed.id()) slots.push_back(slot);
    }
    // This must stop the test on a mismatch, because the loop below uses the index of a slot to
    // read expected, which has five rows.
    ASSERT_EQ(slots.size(), sizeof expected / sizeof expected[0]) << json;
    for (size_t i = 0; i < slots.size(); ++i) {
        const FlatObject& slot = slots[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(slot.at("channel"), std::to_string(e.channel));
        EXPECT_EQ(slot.at("kind"), e.kind);
        EXPECT_EQ(slot.at("devicePath"), e.path);
        EXPECT_EQ(slot.at("ownerPid"), std::to_string(e.owner));
        EXPECT_EQ(slot.at("stale"), e.stale ? "true" : "false");
        // A dead owner has no image name to show, so the stale slot is expected to have an empty
        // one. A live holder is a copy of this program and shows the same name.
        EXPECT_EQ(slot.at("ownerImage"), e.stale ? "" : own_image());
        EXPECT_EQ(slot.at("shareCount"), "0");
        EXPECT_NE(slot.at("started"), "");
    }

    const std::string text = run_zevrlink("status", &exitCode);
    ASSERT_EQ(exitCode, 0u) << text;
    std::istringstream lines(text);
    int staleLines = 0;
    for (std::string line; std::getline(lines, line);) {
        // The plain text has no fields to parse, so the killed copy's line is found by its process
        // id.
        if (line.find(std::to_string(killed.id())) == std::string::npos) continue;
        EXPECT_NE(line.find("usbqc-0"), std::string::npos) << line;
        EXPECT_NE(line.find("stale"), std::string::npos) << line;
        ++staleLines;
    }
    // Exactly one line: the killed copy held a single channel, and none would mean that the loop
    // above checked nothing.
    EXPECT_EQ(staleLines, 1) << text;
    EXPECT_NE(text.find("USB time-out"), std::string::npos) << text;
}

bool region_exists() {
    // The view lasts only for this call. One kept longer would itself hold the region that the
    // caller waits to see vanish.
    SharedTableView region;
    return region.ok();
}

// This program lets the library go for a while, so that the region lives only
// while the processes a test starts keep it.
struct LibraryLetGo {
    // From here until the destructor runs, the library's functions must not be called through
    // zevr().
    LibraryLetGo() { FreeLibrary(zevr().module); }
    // Runs on an early return from a failed ASSERT too, so later tests find the library loaded
    // again.
    ~LibraryLetGo() { load_zevr_dll(); }
};

// A watcher does not keep the region alive: once the last program of the
// library has ended, the next one starts from the initial contents.
TEST_F(Diagnostics, StatusWatchLeavesTheRegionToTheLibrarysPrograms) {
    // Declared first and so destroyed last: the library is loaded again only after the watcher and
    // the holder objects are gone.
    LibraryLetGo letGo;
    // FreeLibrary gives up one reference. A second one would keep the module, and with it the
    // region, in this process.
    ASSERT_EQ(GetModuleHandleA("ZEVRLINK.DLL"), nullptr) << "the library is loaded more than once";
    // Waits up to 10 seconds, 100 times 100 ms, for the region to go.
    for (int waited = 0; waited < 100 && region_exists(); ++waited) Sleep(100);
    ASSERT_FALSE(region_exists()) << "another process keeps the region";

    RunningCopy holder;
    ASSERT_EQ(start_holding(holder, "tovusb-1").size(), 1u);
    ToolRun watcher;
    ASSERT_EQ(watcher.start(zevrlink_program(), "--json status --watch"), "");
    // The watcher must have seen the loaded library before the holder leaves, or the test would
    // not show that it lets go. The limit is 30 seconds.
    for (int waited = 0; waited < 300 && watcher.output().find("\"loaded\": true") == std::string::npos; ++waited)
        Sleep(100);
    ASSERT_NE(watcher.output().find("\"loaded\": true"), std::string::npos) << watcher.output();
    // The end of its input lets the holder finish by itself, and exit code 0 confirms an orderly
    // end.
    holder.close_input();
    ASSERT_EQ(holder.wait(10000), 0u);

    // Each copy reads the time-out, then leaves another one behind.
    EXPECT_EQ(run_copy(std::string(kUsbTimeoutArgument) + " tovusb-0 250"), "4 5000 4\n");
    // The first copy left 250 behind, yet this one reads 5000 again. Had the watcher kept the
    // region alive, 250 would show here.
    EXPECT_EQ(run_copy(std::string(kUsbTimeoutArgument) + " tovusb-0 5000"), "4 5000 4\n");
    // The watcher has to be running still, since one that had ended early could not have kept the
    // region in any case.
    EXPECT_EQ(watcher.wait(0), static_cast<DWORD>(STILL_ACTIVE)) << watcher.output() << watcher.errors();
}

std::string temporary_path(const std::string& name) {
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return folder + name + "-" + std::to_string(GetCurrentProcessId());
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(Diagnostics, TraceRecordsThisProgramsCallsOneForOneWithTheirResults) {
    const DWORD self = GetCurrentProcessId();
    const std::string timeline = temporary_path("zevr-timeline");
    ToolRun tracer;
    ASSERT_NO_FATAL_FAILURE(start_tracing_this_program(tracer, 8, " --timeline \"" + timeline + ".json\""));

    uint32_t error = 0xDEAD;
    const int32_t channel = zevr().open("tovusb-0", nullptr, &error);
    ASSERT_GE(channel, 0);
    std::vector<uint8_t> block(2 * 65534 + 100, 0x5A);  // three chunks at unit size 2
    uint8_t status[8];
    int32_t statusLength = sizeof status;
    const int32_t sent = zevr().sendData(channel, nullptr, block.data(), static_cast<uint32_t>(block.size()), 0x100, 2,
                                         status, &statusLength, &error);
    EXPECT_EQ(sent, static_cast<int32_t>(block.size()));
    EXPECT_EQ(zevr().sendControl(channel, 0, nullptr, nullptr, status, &statusLength, &error), 0);
    ZevrUsbTimeoutRecord timeout = {0};
    EXPECT_EQ(zevr().getConfig(channel, nullptr, &timeout, nullptr, &error), 4);
    EXPECT_EQ(zevr().close(channel, nullptr, &error), 0);
    EXPECT_EQ(zevr().readStatus(channel, nullptr, status, sizeof status, &error), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(zevr().open("tovusb-9", nullptr, &error), ZEVR_ERR_OPEN);
    const uint32_t openError = error;
    EXPECT_EQ(zevr().writeData(channel, nullptr, nullptr, 4, nullptr), ZEVR_ERR_CHANNEL);

    ASSERT_EQ(tracer.wait(30000), 0u) << tracer.errors();
    std::istringstream lines(tracer.output());
    std::vector<FlatObject> records;
    for (std::string line; std::getline(lines, line);) records.push_back(flat_object(line));
    ASSERT_EQ(records.size(), 9u) << tracer.output();
    const FlatObject summary = records.back();
    records.pop_back();
    EXPECT_EQ(summary.at("records"), "8");
    EXPECT_EQ(summary.at("missed"), "0");

    const std::string ch = std::to_string(channel);
    struct Expected {
        const char* call;
        std::string channel;
        std::string result;
        std::string errorOut;  // "" when the call had none
    };
    const Expected expected[] = {
        {"ZEVORCommOpen", ch, ch, "0"},
        {"ZEVORCommSendData", ch, std::to_string(sent), "0"},
        {"ZEVORCommSendControl", ch, "0", "0"},
        {"ZEVORCommGetConfig", ch, "4", "0"},
        {"ZEVORCommClose", ch, "0", "0"},
        {"ZEVORCommReadStatus", ch, "-1", "0"},
        {"ZEVORCommOpen", "", "-4", std::to_string(openError)},
        {"ZEVORCommWriteData", ch, "-1", ""},
    };
    const std::string bits = std::to_string(sizeof(void*) * 8);
    for (size_t i = 0; i < records.size(); ++i) {
        FlatObject& r = records[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(testing::Message() << "record " << i << " " << e.call);
        EXPECT_EQ(r["call"], e.call);
        EXPECT_EQ(r["channel"], e.channel);
        EXPECT_EQ(r["result"], e.result);
        EXPECT_EQ(r["errorOut"], e.errorOut);
        EXPECT_EQ(r["pid"], std::to_string(self));
        EXPECT_EQ(r["bits"], bits);
        EXPECT_NE(r["durationUs"], "");
    }
    EXPECT_EQ(records[0]["name"], "tovusb-0");
    EXPECT_EQ(records[1]["length"], std::to_string(block.size()));
    EXPECT_EQ(records[1]["address"], std::to_string(0x100));
    EXPECT_EQ(records[1]["unit"], "2");
    EXPECT_EQ(records[2]["request"], "0");
    EXPECT_EQ(records[6]["name"], "tovusb-9");
    EXPECT_EQ(records[6]["resultName"], "ZEVR_ERR_OPEN");
    for (const FlatObject& r : records) EXPECT_EQ(r.at("program"), own_image());

    // The timeline of the same calls, and the one made of the lines as saved
    // here: the same file.
    const std::string live = file_text(timeline + ".json");
    EXPECT_EQ(count_of(live, "\"ph\": \"X\""), 8u) << live;
    EXPECT_EQ(count_of(live, "\"name\": \"" + own_image() + " (" + bits + "-bit)\""), 1u) << live;
    EXPECT_EQ(count_of(live, "\"args\": {\"sent\": " + std::to_string(sent) + ", \"received\": 0}"), 1u) << live;
    std::ofstream(timeline + ".jsonl", std::ios::binary) << tracer.output();
    DWORD exitCode = 0;
    const std::string converted =
        run_zevrlink("--json timeline \"" + timeline + ".jsonl\" \"" + timeline + ".made.json\"", &exitCode);
    EXPECT_EQ(exitCode, 0u) << converted;
    EXPECT_EQ(file_text(timeline + ".made.json"), live);
    for (const char* suffix : {".json", ".jsonl", ".made.json"}) DeleteFileA((timeline + suffix).c_str());
}

// A read of 4 bytes on a serial channel, on a thread of its own: a traced
// call that runs until the channel's peer sends them.
class HeldRead {
public:
    explicit HeldRead(int32_t channel)
        : thread_([this, channel] { result_ = zevr().readData(channel, nullptr, bytes_, 4, &error_); }) {}
    ~HeldRead() { finish(); }
    int32_t finish() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    char bytes_[4] = {};
    uint32_t error_ = 0;
    int32_t result_ = -100;
    std::thread thread_;  // last: it starts once the rest is made
};

// A read that the peer never answers gives up after this long, so that a
// failing test still ends.
void limit_reads(int32_t channel) {
    ZevrSerialConfigRecord record = {};
    uint32_t error = 1;
    ASSERT_EQ(zevr().getConfig(channel, nullptr, &record, nullptr, &error), 72) << error;
    record.timeouts.readIntervalTimeout = 0;
    record.timeouts.readTotalTimeoutMultiplier = 0;
    record.timeouts.readTotalTimeoutConstant = 30000;
    ASSERT_EQ(zevr().setConfig(channel, nullptr, &record, nullptr, &error), 136) << error;
}

bool calls_in_flight_reach(const SharedTableView& table, uint32_t count) {
    for (DWORD waited = 0; waited < 30000; ++waited, Sleep(1))
        if (table.calls_in_flight() == count) return true;
    return false;
}

}  // namespace

// A tracer takes the place of one that was killed while a call it let in
// still runs; that call ends while the new tracer's own call runs. The new
// tracer still counts its call: at its end it waits for it and shows it.
TEST_F(Diagnostics, ATracerWaitsForAndShowsItsOwnCallWhenAnEarlierTracersCallEnds) {
    Channel earlierLine("serial-0");
    Channel ownLine("serial-9");
    ASSERT_GE(earlierLine.number, 0) << earlierLine.error;
    ASSERT_GE(ownLine.number, 0) << ownLine.error;
    ASSERT_NO_FATAL_FAILURE(limit_reads(earlierLine.number));
    ASSERT_NO_FATAL_FAILURE(limit_reads(ownLine.number));
    ComPeer earlierPeer("COM2");
    ComPeer ownPeer("\\\\.\\COM11");
    ASSERT_TRUE(earlierPeer.is_open() && ownPeer.is_open()) << "error " << GetLastError();
    const SharedTableView table;
    ASSERT_TRUE(table.ok()) << "error " << GetLastError();

    std::unique_ptr<ToolRun> earlier(new ToolRun);
    ASSERT_NO_FATAL_FAILURE(start_tracing_this_program(*earlier, "--seconds 60"));
    HeldRead earlierCall(earlierLine.number);
    ASSERT_TRUE(calls_in_flight_reach(table, 1));
    earlier.reset();  // killed: the next tracer takes its place at once

    ToolRun tracer;
    ASSERT_NO_FATAL_FAILURE(start_tracing_this_program(tracer, "--seconds 5"));
    HeldRead ownCall(ownLine.number);
    ASSERT_TRUE(calls_in_flight_reach(table, 1));
    ASSERT_TRUE(earlierPeer.send("abcd"));
    EXPECT_EQ(earlierCall.finish(), 4);

    EXPECT_TRUE(tracer.wait_for_error_text("waiting for 1 call still running", 30000)) << tracer.errors();
    ASSERT_TRUE(ownPeer.send("wxyz"));
    EXPECT_EQ(ownCall.finish(), 4);
    ASSERT_EQ(tracer.wait(30000), 0u) << tracer.errors();
    std::istringstream lines(tracer.output());
    std::vector<FlatObject> records;
    for (std::string line; std::getline(lines, line);) records.push_back(flat_object(line));
    ASSERT_FALSE(records.empty());
    const FlatObject summary = records.back();
    records.pop_back();
    bool shown = false;
    for (FlatObject& r : records)
        shown = shown || (r["call"] == "ZEVORCommReadData" && r["channel"] == std::to_string(ownLine.number) &&
                          r["result"] == "4");
    EXPECT_TRUE(shown) << tracer.output();
    EXPECT_EQ(summary.at("unfinished"), "0");
}

// While traced, a call follows only the pointers it follows untraced: each
// pointer below is a page without access, given to a call that does not read
// it, so a read would end this program. The records say nothing of them.
TEST_F(Diagnostics, ATracedCallFollowsOnlyThePointersTheCallItselfFollows) {
    void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    ASSERT_NE(page, nullptr);
    ToolRun tracer;
    // Seven calls follow: three on the port and four on the serial channel.
    ASSERT_NO_FATAL_FAILURE(start_tracing_this_program(tracer, 7));

    uint32_t error = 0xDEAD;
    uint8_t bytes[12] = {};
    int32_t replyLength = sizeof bytes;
    const int32_t port = zevr().open("tovparallel", static_cast<const uint8_t*>(page), &error);
    ASSERT_GE(port, 0) << error;
    // With a length of 0 nothing is written, so the port address behind the pointer is not needed.
    EXPECT_EQ(zevr().writeData(port, static_cast<const uint16_t*>(page), bytes, 0, &error), 0);
    EXPECT_EQ(zevr().close(port, nullptr, &error), 0);
    const int32_t serial = zevr().open("serial-0", nullptr, &error);
    ASSERT_GE(serial, 0) << error;
    const uint32_t* value = static_cast<const uint32_t*>(page);
    EXPECT_EQ(zevr().sendControl(serial, ZEVR_SERIAL_CLEAR_ERRORS, value, nullptr, bytes, &replyLength, &error), 0);
    // This request is refused, so its value must stay unread as well, by the call and by the
    // tracer.
    EXPECT_EQ(zevr().sendControl(serial, 9, value, nullptr, nullptr, nullptr, &error), ZEVR_ERR_NOT_OFFERED);
    EXPECT_EQ(zevr().close(serial, nullptr, &error), 0);

    ASSERT_EQ(tracer.wait(30000), 0u) << tracer.errors();
    std::istringstream lines(tracer.output());
    std::vector<FlatObject> records;
    for (std::string line; std::getline(lines, line);) records.push_back(flat_object(line));
    ASSERT_EQ(records.size(), 8u) << tracer.output();
    const char* calls[] = {"ZEVORCommOpen",        "ZEVORCommWriteData",   "ZEVORCommClose", "ZEVORCommOpen",
                           "ZEVORCommSendControl", "ZEVORCommSendControl", "ZEVORCommClose"};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(records[i]["call"], calls[i]) << "record " << i;
    // count tells an absent key from an empty one; operator[] would create the key and hide the
    // difference.
    EXPECT_EQ(records[0].count("options"), 0u) << tracer.output();
    EXPECT_EQ(records[1].count("port"), 0u) << tracer.output();
    EXPECT_EQ(records[4].count("value"), 0u) << tracer.output();
    EXPECT_EQ(records[5].count("value"), 0u) << tracer.output();
    // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
    VirtualFree(page, 0, MEM_RELEASE);
}
