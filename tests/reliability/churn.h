// churn.h - the workload of the concurrency and crash tests: threads that
// open channels on devices of their own, use them and close them again, for
// a bounded number of rounds and a bounded time.
//
// What it proves as it goes: no slot is ever given to two channels at once
// (every holder marks the slot in a table shared by all processes), every
// call answers as documented, and every command block carries a sequence
// value (collected for the caller's global check).
#ifndef ZEVR_RELIABILITY_CHURN_H
#define ZEVR_RELIABILITY_CHURN_H

#include <stdint.h>

#include <string>
#include <vector>

namespace zevr_rel {

constexpr int kMaxChurnChannels = 9;  // per thread; unit numbers keep one decimal digit for it

struct ChurnPlan {
    int process = 0;  // this process among the workers; the devices are numbered by it
    int threads = 3;
    int channelsPerThread = 4;  // the first a serial line, the rest USB tools
    int rounds = 100;
    int milliseconds = 5000;      // the workload stops at this deadline at the latest
    uint64_t* holders = nullptr;  // one word per slot, shared by every process: who holds it
};

struct ChurnTally {
    uint64_t opens = 0;
    uint64_t closes = 0;
    uint64_t tableFull = 0;  // opens answered -2 while the other workers held every slot
    uint64_t framedCalls = 0;
    uint64_t controls = 0;
    uint64_t rawCalls = 0;
    uint64_t otherCalls = 0;           // resets and configuration
    uint64_t blocks = 0;               // command blocks sent
    uint64_t sequenceCounts[64] = {};  // how many blocks carried each sequence value
    std::vector<std::string> problems;

    void add(const ChurnTally& other);
    std::string to_text() const;  // "key value" lines
    static ChurnTally from_text(const std::string& text);
};

// The paths of the plan's devices: for every thread and channel a COM port or
// a USB tool, numbered by process, thread and channel.
std::vector<std::string> churn_paths(const ChurnPlan& plan);

// Registers the plan's devices, runs its threads to the end and adds up what
// they did. Leaves every channel it opened closed.
ChurnTally run_churn(const ChurnPlan& plan);

// The table of holders, a named shared memory object of one word per slot.
uint64_t* map_holders(const std::string& name, bool create);
void unmap_holders(uint64_t* holders);

// A table of holders (or a race's board) made afresh under a name of its own
// for one test, and removed when it goes; words() is null when it could not
// be made.
class HolderTable {
public:
    explicit HolderTable(const char* purpose);
    ~HolderTable();
    HolderTable(const HolderTable&) = delete;
    HolderTable& operator=(const HolderTable&) = delete;
    const std::string& name() const { return name_; }
    uint64_t* words() const { return words_; }

private:
    std::string name_;
    uint64_t* words_;
};

// The same mapping as the board of a race between the test process and a
// worker, one word each: the round the test has started, the worker's result
// of a round (the round in the high half), the round the test has looked at,
// the round the worker has closed what it opened. The test ends the race
// before the worker's last round by starting round kRaceEnd.
enum RaceWord { kRaceGo, kRaceResult, kRaceLooked, kRaceClosed };
constexpr uint64_t kRaceEnd = UINT64_MAX;

}  // namespace zevr_rel

#endif
