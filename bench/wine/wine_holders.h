// wine_holders.h - other live processes holding channels in the shared
// region, for the Wine open cases.
//
// A holder is a copy of the benchmark program started with
// "--hold FIRST COUNT": it loads ZEVRLINK.DLL and, line by line on its
// standard input, opens "tovusb-FIRST" .. "tovusb-<FIRST+COUNT-1>" ("h") or
// closes them all ("r"), answering each line with the number of channels it
// then holds. At the end of its input it closes them and ends.
#ifndef ZEVR_BENCH_WINE_HOLDERS_H
#define ZEVR_BENCH_WINE_HOLDERS_H

#include "running_copy.h"

namespace zevr_bench {

constexpr const char* kHoldArgument = "--hold";

// The holder's side. Returns the exit code.
int holder_main(int first, int count);

// The benchmark's side. Ending it closes the holder's input, so the holder
// closes its channels and ends.
class WineHolder {
public:
    // Starts the copy; false (with the reason on stderr) when it cannot.
    bool start(int first, int count);
    // Every channel of the holder open (true) or closed (false); false when
    // the holder did not answer as asked.
    bool hold(bool open);

private:
    RunningCopy copy_;
    int count_ = 0;
};

}  // namespace zevr_bench

#endif
