// churn.cpp - threads opening, using and closing channels of their own.
#include "churn.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "core/channel_kind.h"
#include "device_paths.h"
#include "platform/platform.h"
#include "standin/stand_in.h"
#include "test_region.h"
#include "zevrlink.h"

namespace zevr_rel {

namespace standin = zevr::standin;

namespace {

constexpr uint32_t kToolMemory = 0x30000;
constexpr uint32_t kMaxTransfer = 2 * ZEVR_MAX_CHUNK + 500;  // up to three chunks
constexpr uint32_t kMaxAddress = 0x1000;
constexpr size_t kMaxProblems = 10;  // per thread: the first ones tell the story
// One 64-bit word per channel. Both mmap and munmap take their length from here, so the two sides
// cannot drift apart.
constexpr size_t kHoldersBytes = zevr::core::kChannelCount * sizeof(uint64_t);

// Process 1, thread 2, channel 3 gives unit 123. Units stay distinct only while thread and k are
// each below 10, since each has one decimal digit.
int unit_of(const ChurnPlan& plan, int thread, int k) { return plan.process * 100 + thread * 10 + k; }

// Unit 0 becomes COM1 and unit 8 COM9, but unit 9 becomes \\.\COM10: Windows opens ports above 9
// only through the device prefix.
std::string serial_path(int unit) {
    const int com = unit + 1;
    return (com < 10 ? "COM" : "\\\\.\\COM") + std::to_string(com);
}

// Rounds up: a length of exactly ZEVR_MAX_CHUNK is one chunk, one byte more is two.
uint32_t chunks_of(uint32_t length) { return (length + ZEVR_MAX_CHUNK - 1) / ZEVR_MAX_CHUNK; }

// An open channel as its worker remembers it from open() to close(). The number is both what
// ZEVORCommOpen returned and the index of its word in the holders table; k selects the device and
// its entry in tools_.
struct Channel {
    int32_t number;
    int k;
    uint64_t tag;  // this holding in the holders table
};

// One thread's part of the plan.
class Worker {
public:
    Worker(const ChurnPlan& plan, int thread, std::vector<SimTool*> tools)
        : plan_(plan),
          thread_(thread),
          tools_(std::move(tools)),
          tagBase_(static_cast<uint64_t>(getpid()) << 32 | static_cast<uint64_t>(thread) << 24),
          random_(static_cast<uint32_t>(plan.process * 1000 + thread)),
          out_(kMaxTransfer),
          in_(kMaxTransfer) {}

    void run(std::chrono::steady_clock::time_point deadline) {
        // The deadline is looked at only between rounds. A round that has begun runs through its
        // closes, so nothing stays open when run() returns, though it may return a little late.
        for (int round = 0; round < plan_.rounds && std::chrono::steady_clock::now() < deadline; ++round) {
            std::vector<Channel> held;
            // All channels are opened before any is used, so a thread holds several slots at once
            // and competes for the table. An open that failed is simply missing from held, and the
            // rest of the round goes on without it.
            for (int k = 0; k < plan_.channelsPerThread; ++k) open(k, &held);
            for (const Channel& channel : held) channel.k == 0 ? use_serial(channel, round) : use_usb(channel, round);
            for (const Channel& channel : held) close(channel);
        }
    }

    // Written only by the worker's own thread while it runs, and read by run_churn after the join,
    // so it needs no lock.
    ChurnTally tally;

private:
    void problem(const std::string& text) {
        if (tally.problems.size() >= kMaxProblems) return;
        tally.problems.push_back("process " + std::to_string(plan_.process) + " thread " + std::to_string(thread_) +
                                 ": " + text);
    }

    // Marks the slot as ours in the table every process shares. A mark left by
    // a process that has died is stale: that process's channels are gone.
    bool take_slot(int32_t channel, uint64_t tag) {
        uint64_t holder = 0;
        while (!__atomic_compare_exchange_n(&plan_.holders[channel], &holder, tag, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST)) {
            const uint32_t pid = static_cast<uint32_t>(holder >> 32);
            if (zevr::platform::process_alive(pid, 0)) {
                problem("slot " + std::to_string(channel) + " opened while held by " + std::to_string(pid) + "/" +
                        std::to_string(holder & 0xFFFFFFFFu));
                return false;
            }
        }
        return true;
    }

    void open(int k, std::vector<Channel>* held) {
        const int unit = unit_of(plan_, thread_, k);
        const std::string name = (k == 0 ? "serial-" : "tovusb-") + std::to_string(unit);
        // A start value that is not zero, so a call that never writes error is reported instead of
        // passing as success.
        uint32_t error = 0xDEAD;
        const int32_t channel = ZEVORCommOpen(name.c_str(), nullptr, &error);
        // A full table is a normal answer when the workers want more channels than there are
        // slots, so it is counted and not reported. This test has to come before the next one,
        // which treats every negative result as a problem.
        if (channel == ZEVR_ERR_NO_SLOT && error == 0) {
            ++tally.tableFull;
            return;
        }
        // The upper bound also protects take_slot, which uses the number as an index into the
        // holders table.
        if (channel < 0 || channel >= zevr::core::kChannelCount || error != 0) {
            problem("open " + name + " gave " + std::to_string(channel) + " error " + std::to_string(error));
            return;
        }
        // Counted before the tag is built, so the first holding carries 1. The mask keeps the
        // count out of the thread bits: pid 5, thread 2, seventh open gives 0x0000000502000007.
        ++tally.opens;
        // The count of opens makes every holding's mark different from the last.
        const uint64_t tag = tagBase_ | (tally.opens & 0xFFFFFF);
        // The result is not needed here: even after a clash the channel is open and must reach
        // held to be closed. Its close() will then report a second problem, because the word does
        // not carry our tag.
        take_slot(channel, tag);
        held->push_back({channel, k, tag});
    }

    void close(const Channel& channel) {
        uint64_t mine = channel.tag;
        // The mark must go before the channel is closed. Once ZEVORCommClose frees the slot,
        // another worker may get it at once and would find our mark, with our process alive, and
        // report a clash that never was. Since open() marks only after the slot is given, a mark
        // stands only while the channel is open, which lets an outside observer check marks
        // against the shared table. The exchange is the strong form, as a spurious failure would
        // read as a takeover.
        if (!__atomic_compare_exchange_n(&plan_.holders[channel.number], &mine, 0, false, __ATOMIC_SEQ_CST,
                                         __ATOMIC_SEQ_CST))
            problem("slot " + std::to_string(channel.number) + " taken over while open");
        uint32_t error = 0xDEAD;
        const int32_t result = ZEVORCommClose(channel.number, nullptr, &error);
        if (result != 0 || error != 0) problem("close gave " + std::to_string(result));
        // Counts the attempt, whatever the answer; a failed close shows in problems, not as a gap
        // between opens and closes.
        ++tally.closes;
    }

    // error by reference: read after the call that sets it.
    void expect(const char* what, int32_t got, int32_t want, const uint32_t& error) {
        if (got != want || error != 0)
            problem(std::string(what) + " gave " + std::to_string(got) + " (want " + std::to_string(want) + ") error " +
                    std::to_string(error));
    }

    // The sequence values of the newest count blocks the tool took, and a
    // check that it took exactly that many since the last look.
    void collect_blocks(SimTool* tool, uint32_t count, uint8_t type) {
        const uint32_t received = tool->blocksReceived;
        if (received - seenBlocks_[tool] != count)
            problem("tool took " + std::to_string(received - seenBlocks_[tool]) + " blocks, " + std::to_string(count) +
                    " sent");
        seenBlocks_[tool] = received;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* block = sim_tool_recent_block(tool, i);
            if (!block || block[0] != type || (block[1] & 0xC0) != 0xC0) {
                problem("malformed command block");
                continue;
            }
            ++tally.sequenceCounts[block[1] & 0x3F];
            ++tally.blocks;
        }
    }

    void use_usb(const Channel& channel, int round) {
        SimTool* tool = tools_[static_cast<size_t>(channel.k)];
        const uint32_t length = 1 + random_() % kMaxTransfer;
        const uint32_t address = random_() % kMaxAddress;
        for (uint32_t i = 0; i < length; ++i) out_[i] = static_cast<uint8_t>(random_());
        uint8_t status[8];
        int32_t statusLength = 8;
        uint32_t error = 0xDEAD;
        int32_t got =
            ZEVORCommSendData(channel.number, nullptr, out_.data(), length, address, 1, status, &statusLength, &error);
        expect("send", got, static_cast<int32_t>(length), error);
        collect_blocks(tool, chunks_of(length), ZEVR_BLOCK_SEND);
        got = ZEVORCommReceiveData(channel.number, nullptr, in_.data(), length, address, 1, status, &statusLength,
                                   &error);
        expect("receive", got, static_cast<int32_t>(length), error);
        collect_blocks(tool, chunks_of(length), ZEVR_BLOCK_RECEIVE);
        if (memcmp(out_.data(), in_.data(), length) != 0) problem("received bytes differ from those sent");
        tally.framedCalls += 2;

        int32_t replyLength = 8;
        got = ZEVORCommSendControl(channel.number, 0, nullptr, nullptr, status, &replyLength, &error);
        expect("control", got, 0, error);
        collect_blocks(tool, 1, ZEVR_BLOCK_CONTROL);
        ++tally.controls;

        // A raw write that is no command block comes back from the read pipe.
        uint8_t raw[8] = {0x55, static_cast<uint8_t>(round), 1, 2, 3, 4, 5, static_cast<uint8_t>(thread_)};
        uint8_t back[8] = {};
        expect("raw write", ZEVORCommWriteData(channel.number, nullptr, raw, 8, &error), 8, error);
        expect("raw read", ZEVORCommReadData(channel.number, nullptr, back, 8, &error), 8, error);
        if (memcmp(raw, back, 8) != 0) problem("loop-back bytes differ");
        tally.rawCalls += 2;

        if (round % 4 == 0) {
            uint32_t timeout = 0;
            expect("reset", ZEVORCommResetTransportChannel(channel.number, nullptr, &error), 0, error);
            expect("get config", ZEVORCommGetConfig(channel.number, nullptr, &timeout, nullptr, &error), 4, error);
            tally.otherCalls += 2;
        }
    }

    void use_serial(const Channel& channel, int round) {
        uint8_t bytes[16];
        memset(bytes, round, sizeof(bytes));
        uint32_t error = 0xDEAD;
        expect("serial write", ZEVORCommWriteData(channel.number, nullptr, bytes, 16, &error), 16, error);
        // Nothing is looped back on the serial line: a read without data must succeed with 0
        // bytes, not fail.
        expect("serial read", ZEVORCommReadData(channel.number, nullptr, bytes, 16, &error), 0, error);
        const uint32_t purge = 0x0F;
        expect("serial purge", ZEVORCommSendControl(channel.number, 1, &purge, nullptr, nullptr, nullptr, &error), 0,
               error);
        tally.rawCalls += 2;
        // Serial requests count as controls but add no command block, so blocks cannot be worked
        // out from controls.
        ++tally.controls;
        if (round % 4 == 0) {
            ZevrSerialConfigRecord record;
            expect("serial config", ZEVORCommGetConfig(channel.number, nullptr, &record, nullptr, &error), 72, error);
            ++tally.otherCalls;
        }
    }

    const ChurnPlan& plan_;
    const int thread_;
    const std::vector<SimTool*> tools_;  // by channel index; null for the serial line
    const uint64_t tagBase_;             // process id and thread; the low 24 bits count opens
    std::minstd_rand random_;
    std::vector<uint8_t> out_, in_;
    std::map<SimTool*, uint32_t> seenBlocks_;
};

}  // namespace

void ChurnTally::add(const ChurnTally& other) {
    opens += other.opens;
    closes += other.closes;
    tableFull += other.tableFull;
    framedCalls += other.framedCalls;
    controls += other.controls;
    rawCalls += other.rawCalls;
    otherCalls += other.otherCalls;
    blocks += other.blocks;
    for (int i = 0; i < 64; ++i) sequenceCounts[i] += other.sequenceCounts[i];
    // The limit of kMaxProblems applies to each worker, not to the sum.
    problems.insert(problems.end(), other.problems.begin(), other.problems.end());
}

std::string ChurnTally::to_text() const {
    std::ostringstream text;
    text << "opens " << opens << "\ncloses " << closes << "\ntableFull " << tableFull << "\nframedCalls " << framedCalls
         << "\ncontrols " << controls << "\nrawCalls " << rawCalls << "\notherCalls " << otherCalls << "\nblocks "
         << blocks << "\nsequence";
    for (uint64_t count : sequenceCounts) text << " " << count;
    text << "\n";
    for (const std::string& p : problems) text << "problem " << p << "\n";
    return text.str();
}

ChurnTally ChurnTally::from_text(const std::string& text) {
    ChurnTally tally;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "opens")
            words >> tally.opens;
        else if (key == "closes")
            words >> tally.closes;
        else if (key == "tableFull")
            words >> tally.tableFull;
        else if (key == "framedCalls")
            words >> tally.framedCalls;
        else if (key == "controls")
            words >> tally.controls;
        else if (key == "rawCalls")
            words >> tally.rawCalls;
        else if (key == "otherCalls")
            words >> tally.otherCalls;
        else if (key == "blocks")
            words >> tally.blocks;
        else if (key == "sequence")
            for (uint64_t& count : tally.sequenceCounts) words >> count;
        else if (key == "problem")
            tally.problems.push_back(line.substr(8));
    }
    return tally;
}

// Registers nothing; it repeats the naming in run_churn, and the two must change together. Process
// 0, thread 1, channel 0 is unit 10, so \\.\COM11.
std::vector<std::string> churn_paths(const ChurnPlan& plan) {
    std::vector<std::string> paths;
    for (int thread = 0; thread < plan.threads; ++thread)
        for (int k = 0; k < plan.channelsPerThread; ++k) {
            const int unit = unit_of(plan, thread, k);
            paths.push_back(k == 0 ? serial_path(unit) : zevr_test::usb_tool_path(unit));
        }
    return paths;
}

ChurnTally run_churn(const ChurnPlan& plan) {
    ChurnTally total;
    // With at most kMaxChurnChannels channels, k stays a single digit in unit_of. A bad plan comes
    // back as a problem in the tally, before any device is registered.
    if (plan.channelsPerThread < 1 || plan.channelsPerThread > kMaxChurnChannels || !plan.holders) {
        total.problems.push_back("bad plan");
        return total;
    }
    std::vector<std::unique_ptr<Worker>> workers;
    for (int thread = 0; thread < plan.threads; ++thread) {
        std::vector<SimTool*> tools;
        for (int k = 0; k < plan.channelsPerThread; ++k) {
            const int unit = unit_of(plan, thread, k);
            if (k == 0) {
                // All devices are registered here, before the first thread starts, so no worker
                // can look for one that is not there yet.
                standin::add_serial_port(serial_path(unit).c_str(), 4096);
                tools.push_back(nullptr);
            } else {
                tools.push_back(standin::add_usb_tool(zevr_test::usb_tool_path(unit).c_str(), kToolMemory));
            }
        }
        workers.push_back(std::make_unique<Worker>(plan, thread, tools));
    }
    // Taken after the registration, so that does not use up the workload's time, and shared by all
    // threads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.milliseconds);
    std::vector<std::thread> threads;
    // The lambda refers to an element of workers, so that vector must not change until the joins
    // are done.
    for (auto& worker : workers) threads.emplace_back([&worker, deadline] { worker->run(deadline); });
    for (std::thread& thread : threads) thread.join();
    for (auto& worker : workers) total.add(worker->tally);
    return total;
}

uint64_t* map_holders(const std::string& name, bool create) {
    // With create, an object left under this name is emptied, and ftruncate then extends it with
    // zeros, which is the mark of a free slot. Without create, the object must already exist and
    // have its full size.
    const int fd = shm_open(name.c_str(), O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return nullptr;
    if (create && ftruncate(fd, kHoldersBytes) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The mapping stays valid after the descriptor is closed.
    void* at = mmap(nullptr, kHoldersBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    // mmap reports failure as MAP_FAILED, which is not null; callers test for null.
    return at == MAP_FAILED ? nullptr : static_cast<uint64_t*>(at);
}

// Removes only this process's view. The named object and its marks remain until shm_unlink.
void unmap_holders(uint64_t* holders) {
    if (holders) munmap(holders, kHoldersBytes);
}

HolderTable::HolderTable(const char* purpose)
    : name_(zevr_test::unique_region_name(purpose)), words_(map_holders(name_, true)) {}

HolderTable::~HolderTable() {
    unmap_holders(words_);
    shm_unlink(name_.c_str());
}

}  // namespace zevr_rel
