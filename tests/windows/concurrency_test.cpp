// concurrency_test.cpp - several processes of several threads opening, using
// and closing channels at the same time, through the real DLL, on the test
// driver's six tools and its parallel port (churn_worker.h).
//
// Checked:
// - no channel and no device is ever held twice: every worker marks what it
//   holds on the board with a compare-and-swap (churn_worker.cpp), and this
//   process samples the library's table meanwhile, checking each marked slot
//   against its claim (an open kind, taken by the marking worker's process);
// - none is lost: once the workers are done, and still running, every slot is
//   free again;
// - every command block took its own value of the one shared sequence counter.
//   This process keeps the DLL loaded throughout, so the region and its
//   counter live across the run. With the counter at s before it and N blocks
//   sent in it, the k-th advance hands out (s + k) mod 64: the values echoed
//   back in the blocks' status records must be exactly that multiset, the next
//   block must carry (s + N + 1) mod 64, and the tools must have taken N blocks.
//   A lost or doubled advance shows as a value carried too often.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "churn_worker.h"
#include "sequence_counts.h"
#include "driver_fixture.h"
#include "shared_table_view.h"

namespace {

constexpr int kProcesses = 3;
constexpr int kThreads = 3;
constexpr int kRounds = 700;
constexpr int kMilliseconds = 3000;

// The board in a named mapping of this process, for the workers to open.
class Board {
public:
    Board() : name_("Local\\zevr-wine-churn-" + std::to_string(GetCurrentProcessId())) {
        mapping_ =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ChurnBoard), name_.c_str());
        if (mapping_)
            board_ = static_cast<ChurnBoard*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChurnBoard)));
    }
    ~Board() {
        if (board_) UnmapViewOfFile(board_);
        if (mapping_) CloseHandle(mapping_);
    }
    bool ok() const { return board_ != nullptr; }
    const std::string& name() const { return name_; }
    ChurnBoard& operator*() const { return *board_; }

private:
    std::string name_;
    HANDLE mapping_ = nullptr;
    ChurnBoard* board_ = nullptr;
};

// Slots the workers mark, checked against the library's table while they run.
struct Samples {
    uint64_t rounds = 0;
    uint64_t checked = 0;  // marked slots found unchanged across the look
    std::vector<std::string> problems;
};

void sample(const SharedTableView& table, const ChurnBoard& board, Samples* samples) {
    ++samples->rounds;
    for (int channel = 0; channel < ZEVR_CHANNEL_COUNT; ++channel) {
        const uint64_t claim = table.claim(channel);
        const LONG tag = board.channelHolder[channel];
        if (tag == 0 || table.claim(channel) != claim || board.channelHolder[channel] != tag) continue;
        ++samples->checked;
        const int process = churn_tag_process(tag);
        const bool byThatProcess = process >= 0 && process < kProcesses &&
                                   SharedTableView::owner(claim) == static_cast<uint32_t>(board.processId[process]);
        if ((!SharedTableView::is_open_kind(SharedTableView::kind(claim)) || !byThatProcess) &&
            samples->problems.size() < 20)
            samples->problems.push_back("channel " + std::to_string(channel) + " marked by tag " + std::to_string(tag) +
                                        " has kind " + std::to_string(SharedTableView::kind(claim)) + ", owner " +
                                        std::to_string(SharedTableView::owner(claim)));
    }
}

// Every block took its value exactly once from the one shared counter.
std::string sequence_problems(uint32_t start, const ChurnTally& tally) {
    return zevr_test::sequence_count_problems(start, tally.blocks, tally.sequenceCount);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class WineConcurrency : public DriverTest {
protected:
    // The counter's value as a control request's block carries it now; -1
    // when the request failed.
    int control_value() {
        Channel channel("tovusb-0");
        uint8_t reply[8] = {};
        int32_t length = 8;
        const int32_t result = zevr().sendControl(channel.number, 0, nullptr, nullptr, reply, &length, nullptr);
        EXPECT_EQ(result, 0) << "tovusb-0 gave channel " << channel.number;
        EXPECT_EQ(reply[1] & 0xC0, 0xC0);
        return result == 0 ? reply[1] & 0x3F : -1;
    }

    uint64_t blocks_taken() {
        uint64_t blocks = 0;
        for (uint32_t tool = 0; tool < ZEVRSIM_TOOLS; ++tool) blocks += tool_state(tool).blocksReceived;
        return blocks;
    }
};

}  // namespace

TEST_F(WineConcurrency, ProcessesAndThreadsShareTheTableAndTheSequence) {
    const SharedTableView table;
    ASSERT_TRUE(table.ok()) << "the library's region is not there, error " << GetLastError();
    Board board;
    ASSERT_TRUE(board.ok()) << "no board, error " << GetLastError();
    const auto began = std::chrono::steady_clock::now();

    const int start = control_value();
    ASSERT_GE(start, 0);
    std::vector<std::unique_ptr<RunningCopy>> workers;
    for (int p = 0; p < kProcesses; ++p) {
        workers.emplace_back(new RunningCopy);
        const std::string arguments = std::string(kChurnWorkerArgument) + " " + board.name() + " " + std::to_string(p) +
                                      " " + std::to_string(kThreads) + " " + std::to_string(kRounds) + " " +
                                      std::to_string(kMilliseconds);
        ASSERT_EQ(workers.back()->start(arguments), "");
    }
    for (auto& worker : workers) {
        std::string line;
        ASSERT_TRUE(worker->read_line(&line) && line == "ready") << "a worker did not start: " << line;
    }

    // Go, and look at the table while they work.
    InterlockedExchange(&(*board).start, 1);
    const auto started = std::chrono::steady_clock::now();
    Samples samples;
    while ((*board).threadsFinished < kProcesses * kThreads) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "the workers hang";
        if (samples.rounds % 1024 == 0) {
            for (auto& worker : workers) ASSERT_EQ(worker->wait(0), STILL_ACTIVE) << "a worker died";
        }
        sample(table, *board, &samples);
        Sleep(0);
    }
    const double workSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    ChurnTally total;
    std::vector<std::string> problems;
    for (auto& worker : workers) {
        std::string line;
        bool tallied = false;
        while (worker->read_line(&line) && line != "done") {
            ChurnTally tally;
            if (parse_tally(line, &tally)) {
                add_tally(total, tally);
                tallied = true;
            } else {
                problems.push_back(line);
            }
        }
        EXPECT_TRUE(tallied) << "a worker ended without its tally";
    }
    EXPECT_EQ(joined(problems), "");
    EXPECT_EQ(joined(samples.problems), "");

    // The workers still run and hold nothing: nothing may be left taken.
    for (int channel = 0; channel < ZEVR_CHANNEL_COUNT; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_EQ(SharedTableView::kind(table.claim(channel)), SharedTableView::kFreeKind);
        EXPECT_EQ(table.share_count(channel), 0u);
        EXPECT_EQ((*board).channelHolder[channel], 0);
    }
    for (int device = 0; device < kChurnDevices; ++device) EXPECT_EQ((*board).deviceHolder[device], 0);

    EXPECT_GT(total.opens, 0u);
    EXPECT_GT(total.busy, 0u) << "no two workers ever wanted one tool at once";
    EXPECT_GT(total.portOpens, 0u);
    EXPECT_EQ(total.blocks, 3 * total.opens) << "every open sends three blocks";
    EXPECT_EQ(sequence_problems(static_cast<uint32_t>(start), total), "");
    EXPECT_EQ(control_value(), static_cast<int>((start + total.blocks + 1) % 64));
    EXPECT_EQ(blocks_taken(), total.blocks + 2) << "the tools took other blocks than the echoes say";
    EXPECT_EQ(port_state().claims, total.portOpens) << "a shared open claimed the port, or an open did not";

    for (auto& worker : workers) {
        worker->close_input();
        EXPECT_EQ(worker->wait(10000), 0u);
    }
    std::printf(
        "[ figures  ] %d processes x %d threads for %.1f s (%.1f s in all): %llu USB opens = closes, "
        "%llu answered busy, %llu port opens, %llu port shares, %llu port opens answered busy, "
        "%llu command blocks; %llu table samples, %llu held slots cross-checked\n",
        kProcesses, kThreads, workSeconds,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
        static_cast<unsigned long long>(total.opens), static_cast<unsigned long long>(total.busy),
        static_cast<unsigned long long>(total.portOpens), static_cast<unsigned long long>(total.portShares),
        static_cast<unsigned long long>(total.portBusy), static_cast<unsigned long long>(total.blocks),
        static_cast<unsigned long long>(samples.rounds), static_cast<unsigned long long>(samples.checked));
}
