// foreign_holders.h - other live processes holding channels in the
// benchmark's shared region, for the open benchmarks.
//
// A holder is a copy of the benchmark program started with
// "--hold REGION FIRST COUNT": it attaches to REGION with USB tools
// \\.\usbqa-FIRST .. FIRST+COUNT-1 of its own and, line by line on its
// standard input, opens them all ("h") or closes them all ("r"), answering
// each with the number of channels it then holds. At the end of its input it
// closes them and ends.
#ifndef ZEVR_BENCH_HOST_FOREIGN_HOLDERS_H
#define ZEVR_BENCH_HOST_FOREIGN_HOLDERS_H

#include <stdio.h>
#include <sys/types.h>

namespace zevr_bench {

constexpr const char* kHoldArgument = "--hold";

// The holder's side: argv after kHoldArgument. Returns the exit status.
int holder_main(const char* region, int first, int count);

class ForeignHolder {
public:
    ForeignHolder() = default;
    ~ForeignHolder();
    ForeignHolder(const ForeignHolder&) = delete;
    ForeignHolder& operator=(const ForeignHolder&) = delete;

    // Starts the copy; false when it could not be started.
    bool start(const char* region, int first, int count);
    // Every channel of the holder open (true) or closed (false); false when
    // the holder did not answer as asked.
    bool hold(bool open);

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    int count_ = 0;
};

}  // namespace zevr_bench

#endif
