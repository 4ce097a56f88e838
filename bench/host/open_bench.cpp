// open_bench.cpp - an open and close of a USB channel on an empty table and
// on one with 49 slots taken by channels of the same kind: held by this
// process, by one other live process or by seven (seven slots each); against
// the create and close of the device handle alone.
#include <string>

#include "bench_world.h"
#include "benches.h"
#include "side_by_side.h"
#include "zevrlink.h"

namespace zevr_bench {

namespace {

constexpr uint32_t kGenericReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr int32_t kTaken = 49;

bool library_open(int32_t taken) {
    uint32_t error = 0;
    const int32_t channel = ZEVORCommOpen(kOpenTarget, nullptr, &error);
    // The open takes the lowest free slot: the one after those taken.
    return channel == taken && ZEVORCommClose(channel, nullptr, &error) == 0;
}

// What the open and close of a USB channel ask of the platform.
bool direct_open() {
    const zevr::platform::Handle handle =
        zevr::platform::create_file(kOpenTargetPath, kGenericReadWrite, kShareReadWrite, kOpenExisting, 0);
    return handle != zevr::platform::kInvalidHandle && zevr::platform::close_handle(handle);
}

}  // namespace

void register_open_benchmarks() {
    const struct {
        const char* name;
        int32_t own;         // slots this process holds
        int otherProcesses;  // the processes holding 49 slots between them
    } cases[] = {{"open_close/empty", 0, 0},
                 {"open_close/49_taken", kTaken, 0},
                 {"open_close/49_of_one_other", 0, 1},
                 {"open_close/49_of_seven_others", 0, 7}};
    for (const auto& c : cases) {
        const int32_t own = c.own;
        const int others = c.otherProcesses;
        const int32_t taken = own || others ? kTaken : 0;
        add_paired_case(
            c.name, CaseInfo{1, "open", 0, 0}, 16, [own, others] { others ? hold_foreign(others) : fill_table(own); },
            [taken] { return library_open(taken); }, direct_open);
    }
    compare("open+close, 49 slots taken / empty table", "open_close/49_taken", "open_close/empty");
    compare("open+close, 49 slots of one other live process / empty table", "open_close/49_of_one_other",
            "open_close/empty");
    compare("open+close, 49 slots of seven other live processes / empty table", "open_close/49_of_seven_others",
            "open_close/empty");
}

}  // namespace zevr_bench
