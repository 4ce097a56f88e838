// open_bench.cpp - an open and close of a USB channel on an empty table and
// on one with 49 slots taken by channels of the same kind, against the
// create and close of the device handle alone.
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
    for (int32_t taken : {0, 49}) {
        const std::string name = taken ? "open_close/49_taken" : "open_close/empty";
        add_paired_case(name, CaseInfo{1, "open", 0, 0}, 16, [taken] { fill_table(taken); },
                        [taken] { return library_open(taken); }, direct_open);
    }
    compare("open+close, 49 slots taken / empty table", "open_close/49_taken", "open_close/empty");
}

}  // namespace zevr_bench
