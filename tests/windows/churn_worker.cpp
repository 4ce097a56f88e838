// churn_worker.cpp - the worker side of the concurrency test (churn_worker.h).
//
// Divisions: the tally line; one worker thread; the process.
//
// Every thread, round after round: now and then it takes the parallel port
// (sharing it with the other threads of this process), opens one of the six
// tools by one of its names, sends a control request, sends a block of up to
// 8 KiB and receives it back, closes, and lets go of the port. Each of these
// transfers is one command block, and the status record the library copies
// back echoes the block's sequence byte: that is what the tally counts.
#include "churn_worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "zevr_dll.h"

// Runs one worker process. The main function checks its arguments, loads the DLL, maps the board,
// reports ready and polls for the start, then gives each thread a Worker that plays rounds until
// the round limit or the deadline. A Worker marks what it holds on the board after an open and
// takes the mark off before the close, so a double grant shows up as a failed compare-and-swap.
// Threads count privately and merge under one lock at their end. After the join the main thread
// prints problems, tally and "done", then stays alive until its input closes.
const char kChurnWorkerArgument[] = "--churn-worker";

// ---- the tally line ---------------------------------------------------------

void add_tally(ChurnTally& total, const ChurnTally& more) {
    total.opens += more.opens;
    total.busy += more.busy;
    total.portOpens += more.portOpens;
    total.portShares += more.portShares;
    total.portBusy += more.portBusy;
    total.blocks += more.blocks;
    for (int v = 0; v < 64; ++v) total.sequenceCount[v] += more.sequenceCount[v];
}

std::string format_tally(const ChurnTally& t) {
    std::ostringstream line;
    line << "tally " << t.opens << ' ' << t.busy << ' ' << t.portOpens << ' ' << t.portShares << ' ' << t.portBusy
         << ' ' << t.blocks;
    for (uint64_t count : t.sequenceCount) line << ' ' << count;
    return line.str();
}

// A "problem: ..." line fails at its first number, and a line cut short fails at the missing one.
// The tally may be partly overwritten by then, so its contents count only when this returns true.
bool parse_tally(const std::string& line, ChurnTally* t) {
    std::istringstream in(line);
    std::string word;
    in >> word >> t->opens >> t->busy >> t->portOpens >> t->portShares >> t->portBusy >> t->blocks;
    for (uint64_t& count : t->sequenceCount) in >> count;
    return word == "tally" && !in.fail();
}

namespace {

// ---- one worker thread -------------------------------------------------------

std::string call_text(const char* what, int32_t result, uint32_t error, const uint8_t* status) {
    char text[160];
    std::snprintf(text, sizeof text, "%s gave %ld, error %lu, status %02x %02x %02x %02x %02x %02x %02x %02x", what,
                  static_cast<long>(result), static_cast<unsigned long>(error), status[0], status[1], status[2],
                  status[3], status[4], status[5], status[6], status[7]);
    return text;
}

constexpr uint16_t kPortAddress = 0x378;

// The parallel port channel of this process and its holders. Opens and closes
// of the one shared channel are serialised here, as the library asks of its
// callers; the USB opens and closes of the threads are not.
struct PortHolders {
    std::mutex lock;
    int holders = 0;
    // Stays -1 while holders is 0; otherwise it is the one channel that the threads of this
    // process share.
    int32_t channel = -1;
};

struct ProcessRun {
    ChurnBoard* board = nullptr;
    int process = 0;
    int rounds = 0;
    std::chrono::steady_clock::time_point deadline;
    PortHolders port;
    std::mutex outcome;  // guards problems and tally
    std::vector<std::string> problems;
    ChurnTally tally;
};

class Worker {
public:
    Worker(ProcessRun& run, int thread)
        : run_(run),
          board_(*run.board),
          tag_(churn_thread_tag(run.process, thread)),
          random_(static_cast<uint32_t>(tag_) * 2654435761u) {}

    void run() {
        for (int round = 0; round < run_.rounds && std::chrono::steady_clock::now() < run_.deadline; ++round) {
            // About one round in four tries for the port. When it is refused the round still goes
            // on to use a tool, but must not call release_port.
            const bool withPort = next() % 4 == 0 && take_port();
            use_a_tool(round);
            if (withPort) release_port();
        }
        // Counted only after the last round has let go of everything, so when the test sees the
        // full count no worker thread holds a channel or the port.
        InterlockedIncrement(&board_.threadsFinished);
        std::lock_guard<std::mutex> hold(run_.outcome);
        add_tally(run_.tally, tally_);
    }

private:
    // A linear congruential step. The low bits of such a generator repeat quickly and the callers
    // take small remainders, so the lowest eight are dropped.
    uint32_t next() {
        random_ = random_ * 1664525u + 1013904223u;
        return random_ >> 8;
    }

    void problem(const std::string& what) {
        std::lock_guard<std::mutex> hold(run_.outcome);
        // Further problems are dropped after 20, which bounds the output of a badly failing run;
        // the tally keeps counting.
        if (run_.problems.size() < 20) run_.problems.push_back("tag " + std::to_string(tag_) + ": " + what);
    }

    // A mark must find its place empty, and an unmark its own mark.
    void mark(volatile LONG& place, LONG tag, const char* what, int index) {
        // The swap yields the former value. If the place was taken, the earlier holder's tag stays
        // there, so this thread's later unmark reports a problem too.
        const LONG before = InterlockedCompareExchange(&place, tag, 0);
        if (before != 0)
            problem(std::string(what) + " " + std::to_string(index) + " given while tag " + std::to_string(before) +
                    " holds it");
    }
    void unmark(volatile LONG& place, LONG tag, const char* what, int index) {
        const LONG before = InterlockedCompareExchange(&place, 0, tag);
        if (before != tag)
            problem(std::string(what) + " " + std::to_string(index) + " held by tag " + std::to_string(before) +
                    " when its holder let go");
    }

    // The block's sequence byte as the status record echoed it.
    void count_block(uint8_t echoed, const char* what) {
        // The top two bits must be set and the low six are the sequence value: 0xC5 counts under
        // 5. A bad echo is still counted, so the sequence counts always add up to blocks.
        if ((echoed & 0xC0) != 0xC0) problem(std::string(what) + " echoed sequence byte " + std::to_string(echoed));
        ++tally_.blocks;
        ++tally_.sequenceCount[echoed & 0x3F];
    }

    // True means this thread is counted as a holder and owes one release_port. The lock spans
    // open, marks and write, so no other thread here can see a holder count that disagrees with
    // the channel.
    bool take_port() {
        std::lock_guard<std::mutex> hold(run_.port.lock);
        const uint8_t share = ZEVR_OPEN_SHARE;
        uint32_t error = 0;
        const int32_t result = zevr().open("tovparallel", &share, &error);
        if (result == ZEVR_ERR_BUSY) {
            // Another process holds it, or its open is racing ours.
            ++tally_.portBusy;
            return false;
        }
        if (result < 0) {
            problem("port open gave " + std::to_string(result) + ", error " + std::to_string(error));
            return false;
        }
        if (run_.port.holders == 0) {
            ++tally_.portOpens;
            run_.port.channel = result;
            // The marks carry the tag of the process, not of the thread, because the first holder
            // may let go before the others. For process 1 it is 32, just above its highest thread
            // tag, 31.
            const LONG portTag = churn_port_tag(run_.process);
            mark(board_.deviceHolder[kChurnPortDevice], portTag, "port device", kChurnPortDevice);
            mark(board_.channelHolder[result], portTag, "port channel", result);
        } else {
            ++tally_.portShares;
            if (result != run_.port.channel)
                problem("shared port open gave channel " + std::to_string(result) + ", not " +
                        std::to_string(run_.port.channel));
        }
        ++run_.port.holders;
        uint8_t byte = static_cast<uint8_t>(tag_);
        const int32_t written = zevr().writeData(run_.port.channel, &kPortAddress, &byte, 1, &error);
        // A failed write is reported but the result is still true: the open succeeded and needs
        // its close.
        if (written != 1) problem("port write gave " + std::to_string(written));
        return true;
    }

    void release_port() {
        std::lock_guard<std::mutex> hold(run_.port.lock);
        // Copied first, since the last holder resets the field before the close below uses the
        // number.
        const int32_t channel = run_.port.channel;
        if (--run_.port.holders == 0) {
            const LONG portTag = churn_port_tag(run_.process);
            // The marks go before the close. Once closed, the port can be opened by another
            // process at once, and a mark still standing would look like a double grant.
            unmark(board_.channelHolder[channel], portTag, "port channel", channel);
            unmark(board_.deviceHolder[kChurnPortDevice], portTag, "port device", kChurnPortDevice);
            run_.port.channel = -1;
        }
        uint32_t error = 0;
        const int32_t closed = zevr().close(channel, nullptr, &error);
        if (closed != 0) problem("port close gave " + std::to_string(closed) + ", error " + std::to_string(error));
    }

    void use_a_tool(int round) {
        // Tools 0 to 3 each go by two names, so "tovusb-2" and "rixusb-2" both mark device 2;
        // tools 4 and 5 have one name each.
        const int tool = static_cast<int>(next() % kChurnTools);
        char name[16];
        if (tool < 4)
            std::snprintf(name, sizeof name, "%s-%d", next() % 2 ? "tovusb" : "rixusb", tool);
        else
            std::snprintf(name, sizeof name, "%s", tool == 4 ? "kalmusb-0" : "nepusb-0");
        uint32_t error = 0;
        const int32_t channel = zevr().open(name, nullptr, &error);
        // Being refused is an expected outcome when threads compete for a tool, so it is tallied
        // and not reported as a problem.
        if (channel == ZEVR_ERR_BUSY) {
            ++tally_.busy;
            return;
        }
        if (channel < 0) {
            problem(std::string(name) + " open gave " + std::to_string(channel) + ", error " + std::to_string(error));
            return;
        }
        ++tally_.opens;
        // Marked only after the open has returned, so the table already shows the claim when the
        // test samples this slot.
        mark(board_.channelHolder[channel], tag_, "channel", channel);
        mark(board_.deviceHolder[tool], tag_, "tool", tool);
        transfer(channel, round);
        // Unmarked before the close for the same reason as the port: the next holder may arrive
        // the moment the close takes effect.
        unmark(board_.deviceHolder[tool], tag_, "tool", tool);
        unmark(board_.channelHolder[channel], tag_, "channel", channel);
        const int32_t closed = zevr().close(channel, nullptr, &error);
        if (closed != 0)
            problem(std::string(name) + " close gave " + std::to_string(closed) + ", error " + std::to_string(error));
    }

    // A control request and a block there and back: three command blocks.
    void transfer(int32_t channel, int round) {
        uint8_t status[8] = {};
        int32_t statusLength = 8;
        uint32_t error = 0;
        int32_t result = zevr().sendControl(channel, 0, nullptr, nullptr, status, &statusLength, &error);
        if (result != 0 || statusLength != 8 || status[0] != ZEVR_BLOCK_CONTROL || status[2] != 0) {
            problem(call_text("control", result, error, status));
            return;
        }
        count_block(status[1], "control");

        // Each thread has its own 8 KiB of every tool's memory (1 MiB at least).
        const uint32_t length = 1 + next() % 8192;
        // Tag 19 starts at 19 * 8192 = 155648. The remainder keeps the end of the highest area at
        // 120 * 8192 = 983040, below 1 MiB.
        const uint32_t address = static_cast<uint32_t>(tag_ % 120) * 8192;
        // The buffer for the way back starts as 0xEE, so bytes that the receive leaves untouched
        // differ from nearly all of the pattern.
        std::vector<uint8_t> data(length), back(length, 0xEE);
        // The pattern shifts with round and tag, so data left from the previous round does not
        // pass as this one's. Round 3 of tag 19 begins 22, 29, 36.
        for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + round + tag_);
        result = zevr().sendData(channel, nullptr, data.data(), length, address, 1, status, &statusLength, &error);
        uint32_t moved;
        // The last four bytes of the status record hold the number of bytes moved; copying them
        // out avoids an unaligned read.
        std::memcpy(&moved, status + 4, sizeof moved);
        if (result != static_cast<int32_t>(length) || status[0] != ZEVR_BLOCK_SEND || status[2] != 0 ||
            moved != length) {
            problem(call_text(("send of " + std::to_string(length)).c_str(), result, error, status));
            return;
        }
        count_block(status[1], "send");
        result = zevr().receiveData(channel, nullptr, back.data(), length, address, 1, status, &statusLength, &error);
        if (result != static_cast<int32_t>(length) || status[0] != ZEVR_BLOCK_RECEIVE || status[2] != 0) {
            problem(call_text(("receive of " + std::to_string(length)).c_str(), result, error, status));
            return;
        }
        count_block(status[1], "receive");
        if (back != data) problem("block of " + std::to_string(length) + " came back changed");
    }

    ProcessRun& run_;
    ChurnBoard& board_;
    // Must stay declared before random_, whose initialiser reads it.
    const LONG tag_;
    uint32_t random_;
    ChurnTally tally_;
};

// ---- the process ---------------------------------------------------------------

void print_line(const std::string& text) {
    const std::string line = text + "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
}

}  // namespace

// Exit codes: 2 for bad arguments, 3 for the DLL, 4 for the board, 5 when the start never comes.
int churn_worker_main(int argc, char** argv) {
    if (argc != 7) return 2;
    ProcessRun run;
    run.process = std::atoi(argv[3]);
    const int threads = std::atoi(argv[4]);
    run.rounds = std::atoi(argv[5]);
    const int milliseconds = std::atoi(argv[6]);
    // The process number indexes the board's processId array, and the thread limit keeps thread
    // tags clear of the process's port tag.
    if (run.process < 0 || run.process >= kChurnMaxProcesses || threads < 1 || threads > kChurnMaxThreads) return 2;
    if (!load_zevr_dll() || !zevr().complete()) return 3;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    if (!mapping) return 4;
    run.board = static_cast<ChurnBoard*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChurnBoard)));
    if (!run.board) return 4;
    // Published before "ready", because the test compares the owners in the library's table with
    // this id as soon as it has set the start.
    InterlockedExchange(&run.board->processId[run.process], static_cast<LONG>(GetCurrentProcessId()));

    print_line("ready");
    for (int waited = 0; !run.board->start; ++waited) {
        if (waited > 20000) return 5;
        Sleep(1);
    }
    // Measured from the start signal, so time spent loading and waiting does not shorten the run.
    run.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::vector<Worker> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t) workers.emplace_back(run, t);
    std::vector<std::thread> running;
    // Each thread keeps a reference to its element, so the vector of workers must not grow or go
    // away before the join.
    for (Worker& worker : workers) running.emplace_back([&worker] { worker.run(); });
    for (std::thread& thread : running) thread.join();

    // No lock is needed here, as all threads have been joined. "done" must come last: the test
    // stops reading at it.
    for (const std::string& problem : run.problems) print_line("problem: " + problem);
    print_line(format_tally(run.tally));
    print_line("done");
    // Alive, holding nothing, until the test has looked at the table.
    char byte;
    DWORD done = 0;
    // Input is discarded; the loop ends when the test closes its end and the read fails or returns
    // no bytes.
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) && done != 0) {
    }
    UnmapViewOfFile(run.board);
    CloseHandle(mapping);
    return 0;
}
