// open_bench.cpp - an open and close of a USB channel on an empty table and
// on one with 49 slots taken by channels of the same kind: held by this
// process, by one other live process or by seven (seven slots each); against
// the create and close of the device handle alone.
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_world.h"
#include "benches.h"
#include "foreign_holders.h"
#include "side_by_side.h"
#include "zevrlink.h"

namespace zevr_bench {

namespace {

constexpr uint32_t kGenericReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr int32_t kTaken = 49;
constexpr int kSevenOthers = 7;

enum class Owners { None, Own, OneOther, SevenOthers };

std::unique_ptr<ForeignHolder> g_oneOther;
std::vector<std::unique_ptr<ForeignHolder>> g_sevenOthers;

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

void start_holders() {
    g_oneOther = std::make_unique<ForeignHolder>();
    bool started = g_oneOther->start(region_name(), 1, kTaken);
    for (int i = 0; i < kSevenOthers; ++i) {
        g_sevenOthers.push_back(std::make_unique<ForeignHolder>());
        started = g_sevenOthers.back()->start(region_name(), 1 + i * kTaken / kSevenOthers,
                                              kTaken / kSevenOthers) && started;
    }
    if (!started) {
        fprintf(stderr, "bench: cannot start the holder processes\n");
        exit(2);
    }
}

// Lets go first, then takes: the table has room for one set of 49 at a time.
void arrange(Owners owners) {
    bool ok = owners == Owners::OneOther || g_oneOther->hold(false);
    for (auto& holder : g_sevenOthers) ok = (owners == Owners::SevenOthers || holder->hold(false)) && ok;
    fill_table(owners == Owners::Own ? kTaken : 0);
    if (owners == Owners::OneOther) ok = g_oneOther->hold(true) && ok;
    for (auto& holder : g_sevenOthers) ok = (owners != Owners::SevenOthers || holder->hold(true)) && ok;
    if (!ok) {
        fprintf(stderr, "bench: a holder process did not take or let go of its channels\n");
        exit(2);
    }
}

}  // namespace

void register_open_benchmarks() {
    start_holders();
    const struct {
        const char* name;
        Owners owners;
    } cases[] = {{"open_close/empty", Owners::None},
                 {"open_close/49_taken", Owners::Own},
                 {"open_close/49_of_one_other", Owners::OneOther},
                 {"open_close/49_of_seven_others", Owners::SevenOthers}};
    for (const auto& c : cases) {
        const Owners owners = c.owners;
        const int32_t taken = owners == Owners::None ? 0 : kTaken;
        add_paired_case(c.name, CaseInfo{1, "open", 0, 0}, 16, [owners] { arrange(owners); },
                        [taken] { return library_open(taken); }, direct_open);
    }
    compare("open+close, 49 slots taken / empty table", "open_close/49_taken", "open_close/empty");
    compare("open+close, 49 slots of one other live process / empty table", "open_close/49_of_one_other",
            "open_close/empty");
    compare("open+close, 49 slots of seven other live processes / empty table",
            "open_close/49_of_seven_others", "open_close/empty");
}

void end_open_benchmarks() {
    g_oneOther.reset();
    g_sevenOthers.clear();
}

}  // namespace zevr_bench
