// bench_world.cpp - set-up of the benchmarks' simulated system.
#include "bench_world.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/local_channels.h"
#include "foreign_holders.h"
#include "core/process_attach.h"
#include "standin/stand_in.h"
#include "zevrlink.h"

namespace zevr_bench {

namespace {

namespace standin = zevr::standin;

constexpr zevr::platform::Handle kModule = 0x400000;
// 49 divides evenly both ways the holders share it out, 49 / 1 and 49 / 7, so no slot is lost to
// rounding. It is also the capacity of g_filled.
constexpr int32_t kFillTools = 49;
constexpr uint32_t kFillToolMemory = 16;

std::string g_regionName;
// A negative usb means that neither channel is open, as the two are opened and closed together.
// The handles hold good only while usb is not negative.
TransferChannels g_transfer = {-1, -1, 0, 0, nullptr};
// Used as a stack: the first g_filledCount entries are open, and entry i was opened as
// tovusb-(i+1).
int32_t g_filled[kFillTools];
int32_t g_filledCount = 0;
std::vector<std::unique_ptr<ForeignHolder>> g_oneOther, g_sevenOthers;
int g_foreignHolders = 0;  // which of the two sets holds its slots

[[noreturn]] void give_up(const char* what, const char* name, int32_t result) {
    fprintf(stderr, "bench: %s %s failed with %d\n", what, name, result);
    exit(2);
}

int32_t open_or_die(const char* name) {
    uint32_t error = 0;
    const int32_t channel = ZEVORCommOpen(name, nullptr, &error);
    if (channel < 0) give_up("open", name, channel);
    return channel;
}

void close_or_die(int32_t channel) {
    const int32_t result = ZEVORCommClose(channel, nullptr, nullptr);
    if (result != 0) give_up("close of channel", std::to_string(channel).c_str(), result);
}

void close_transfer() {
    if (g_transfer.usb < 0) return;
    close_or_die(g_transfer.usb);
    close_or_die(g_transfer.port);
    g_transfer.usb = g_transfer.port = -1;
}

void close_fill() {
    while (g_filledCount > 0) close_or_die(g_filled[--g_filledCount]);
}

// The holders of the open benchmarks: one process with all 49 slots, and
// seven with seven each.
std::vector<std::unique_ptr<ForeignHolder>>& holders(int processes) {
    // A set is started at its first use and then kept, so later calls start nothing. Holder i gets
    // the units from 1 + i * each: of seven, holder 2 gets 15 to 21 and holder 6 gets 43 to 49.
    std::vector<std::unique_ptr<ForeignHolder>>& set = processes == 1 ? g_oneOther : g_sevenOthers;
    for (int i = static_cast<int>(set.size()); i < processes; ++i) {
        set.push_back(std::make_unique<ForeignHolder>());
        const int each = kFillTools / processes;
        if (!set.back()->start(g_regionName.c_str(), 1 + i * each, each)) give_up("starting", "a holder", i);
    }
    return set;
}

// The processes stay alive and only close their channels. hold(false) waits for the answer, so the
// channels are closed before this returns.
void let_foreign_go() {
    if (g_foreignHolders == 0) return;
    for (auto& holder : holders(g_foreignHolders))
        if (!holder->hold(false)) give_up("letting go of", "a holder's channels", g_foreignHolders);
    g_foreignHolders = 0;
}

}  // namespace

void set_up_world(uint32_t toolMemory) {
    standin::reset();
    g_regionName = "/zevr-bench-" + std::to_string(getpid());
    // The holders are given this same name, which is how they join the region; the process id in
    // it keeps simultaneous runs apart.
    standin::use_shared_name(g_regionName.c_str());
    zevr::core::process_attach(kModule);
    // The transfer tool is unit 0 and the fill tools start at 1, so filling the table never opens
    // the channel that the timed opens use.
    g_transfer.tool = standin::add_usb_tool(kOpenTargetPath, toolMemory);
    for (int32_t unit = 1; unit <= kFillTools; ++unit)
        standin::add_usb_tool(("\\\\.\\usbqa-" + std::to_string(unit)).c_str(), kFillToolMemory);
    standin::add_port_driver();
    if (!g_transfer.tool) give_up("adding", "the transfer tool", 0);
    // Only the cost of the calls themselves: no record of them is kept.
    standin::record_enable(false);
}

void tear_down_world() {
    close_transfer();
    close_fill();
    // Clearing a set runs the destructors, which wait for each process to end, so this must come
    // before the shared objects are removed.
    g_oneOther.clear();  // each holder closes its channels and ends
    g_sevenOthers.clear();
    zevr::core::process_detach();
    standin::remove_shared_objects(g_regionName.c_str());
    standin::reset();
}

void use_transfer_channels() {
    close_fill();
    let_foreign_go();
    if (g_transfer.usb < 0) {
        g_transfer.usb = open_or_die(kOpenTarget);
        g_transfer.port = open_or_die("tovparallel");
        // Read after each opening, since a reopened channel need not have the handle it had
        // before.
        g_transfer.usbHandle = zevr::core::local_channel(g_transfer.usb).handle;
        g_transfer.portHandle = zevr::core::local_channel(g_transfer.port).handle;
    }
}

const TransferChannels& transfer_channels() { return g_transfer; }

void fill_table(int32_t taken) {
    // Other users of the table go first, so that the count below covers every slot taken.
    // Shrinking then works from the top down, which keeps entry and name in step when the table
    // grows again.
    close_transfer();
    let_foreign_go();
    if (taken > kFillTools) taken = kFillTools;
    while (g_filledCount > taken) close_or_die(g_filled[--g_filledCount]);
    while (g_filledCount < taken) {
        const std::string name = "tovusb-" + std::to_string(g_filledCount + 1);
        g_filled[g_filledCount++] = open_or_die(name.c_str());
    }
}

void hold_foreign(int processes) {
    fill_table(0);
    if (processes == 0) return;
    for (auto& holder : holders(processes))
        if (!holder->hold(true)) give_up("taking", "a holder's channels", processes);
    // Set once all have answered, so that let_foreign_go knows which set to release. fill_table(0)
    // has already released an earlier set.
    g_foreignHolders = processes;
}

}  // namespace zevr_bench
