// wine_cases.h - what the Wine benchmark measures: the real ZEVRLINK.DLL,
// loaded by name, against DeviceIoControl on the same devices of the test
// driver, case by case.
#ifndef ZEVR_BENCH_WINE_CASES_H
#define ZEVR_BENCH_WINE_CASES_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace zevr_bench {

// One step is one iteration of a benchmark: false when a call failed.
using Step = std::function<bool()>;

struct WineCase {
    std::string name;
    double units;  // chunks, calls or bytes per iteration
    const char* unitName;
    double bytes;        // bytes moved per iteration (0: not a transfer)
    double targetRatio;  // library / direct must stay at or below this (0: none)
    Step library;
    Step direct;
    Step copy;     // memcpy of the same bytes, for transfers (may be empty)
    Step prepare;  // puts the system in this case's state before each sample (may be empty)
    // Also judged against another case: this case's library / direct ratio
    // over that case's, repetition by repetition (empty: no comparison).
    std::string relativeTo;
    double relativeTarget = 0;  // that quotient must stay at or below this (0: none)
    // The calls return before the driver host has carried them out (opens
    // and closes): each is followed, untimed, by settle_driver().
    bool settleEachCall = false;
};

// Loads the DLL, sets up the driver's tool, opens the channels and the direct
// handles, starts the holder processes of the open cases; false (with the
// reason on stderr) when any of it fails.
bool set_up_cases();
void tear_down_cases();
// Waits until the test driver has carried out every request made to it so
// far, by this process or any other; false when the driver does not answer.
// Under Wine, CreateFile and CloseHandle on a device return before the
// driver host has seen their requests, which queue; the next
// DeviceIoControl to any of the driver's devices waits behind all of them
// (some 35 ms after 100 ms of opens and closes), and so would a timed call.
bool settle_driver();
// Valid after set_up_cases.
const std::vector<WineCase>& wine_cases();

}  // namespace zevr_bench

#endif
