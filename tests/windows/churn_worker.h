// churn_worker.h - copies of the test program that open, use and close
// channels on the test driver's devices from several threads at once, for
// the concurrency test (concurrency_test.cpp).
//
// The test and its workers share a ChurnBoard, a named mapping that the test
// creates: it tells the workers when to start, and every worker marks in it
// what it holds, so that two holders of one channel or one device are caught.
#ifndef ZEVR_TESTS_WINDOWS_CHURN_WORKER_H
#define ZEVR_TESTS_WINDOWS_CHURN_WORKER_H

#include <windows.h>

#include <cstdint>
#include <string>

// The six tools of the test driver, then the parallel port.
constexpr int kChurnTools = 6;
constexpr int kChurnPortDevice = kChurnTools;
constexpr int kChurnDevices = kChurnTools + 1;
constexpr int kChurnMaxProcesses = 8;
constexpr int kChurnMaxThreads = 15;

// A holder's tag, never 0: worker thread t of process p, or the holders of
// the parallel port in process p (the port is shared by the threads of one
// process).
constexpr LONG churn_thread_tag(int process, int thread) { return 1 + process * 16 + thread; }
constexpr LONG churn_port_tag(int process) { return 1 + process * 16 + 15; }
constexpr int churn_tag_process(LONG tag) { return static_cast<int>((tag - 1) / 16); }

struct ChurnBoard {
    volatile LONG start;                          // set by the test when every worker is ready
    volatile LONG threadsFinished;                // worker threads that have ended their rounds
    volatile LONG processId[kChurnMaxProcesses];  // each worker process's id, by process index
    volatile LONG channelHolder[50];              // tag of the holder of each channel, or 0
    volatile LONG deviceHolder[kChurnDevices];    // tag of the holder of each device, or 0
};

// "--churn-worker BOARD PROCESS THREADS ROUNDS MILLISECONDS": process index
// PROCESS of the run on the board named BOARD. Prints "ready", waits for the
// start, runs THREADS threads of at most ROUNDS rounds each and at most
// MILLISECONDS, then prints one "problem: ..." line per fault it saw, its
// tally (ChurnTally) and "done", and waits on its input before it ends.
extern const char kChurnWorkerArgument[];
int churn_worker_main(int argc, char** argv);

// What one worker process did.
struct ChurnTally {
    uint64_t opens = 0;               // USB opens that succeeded (each closed again)
    uint64_t busy = 0;                // USB opens answered -13: the device was held elsewhere
    uint64_t portOpens = 0;           // first opens of the port in this process (each claims it)
    uint64_t portShares = 0;          // opens that shared this process's port channel
    uint64_t portBusy = 0;            // port opens answered -13
    uint64_t blocks = 0;              // command blocks sent, each with its status echoed
    uint64_t sequenceCount[64] = {};  // how often each sequence value came back
};

void add_tally(ChurnTally& total, const ChurnTally& more);
std::string format_tally(const ChurnTally& tally);
// False when the line is not a tally.
bool parse_tally(const std::string& line, ChurnTally* tally);

#endif
