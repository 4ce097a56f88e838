// bench_world.h - the simulated system the host benchmarks run against.
//
// One stand-in world for the whole program: the library attached to a shared
// region of its own, a USB tool with target memory, the port driver, and 49
// more tools whose channels fill the table for the open benchmarks, here or
// in other processes (foreign_holders.h). The call
// record is off, so a platform call costs only what the simulated kernel and
// device do.
#ifndef ZEVR_BENCH_HOST_BENCH_WORLD_H
#define ZEVR_BENCH_HOST_BENCH_WORLD_H

#include <stdint.h>

#include "platform/platform.h"
#include "sim_tool.h"

namespace zevr_bench {

// Builds the world once; toolMemory is the target memory of the transfer tool.
void set_up_world(uint32_t toolMemory);
void tear_down_world();

// The channels the transfer and raw benchmarks use. Handles are the
// library's own, as its raw primitives use them.
struct TransferChannels {
    int32_t usb;
    int32_t port;
    zevr::platform::Handle usbHandle;
    zevr::platform::Handle portHandle;
    SimTool* tool;
};
// Opens them (and closes the table's other channels) unless open already;
// the values stay where transfer_channels() points.
void use_transfer_channels();
const TransferChannels& transfer_channels();

// Leaves exactly `taken` channels open, all USB tool channels other than
// kOpenTarget, so that an open of kOpenTarget scans them all; none of them
// held by another process.
void fill_table(int32_t taken);
// Leaves 49 slots taken by `processes` other live processes (1 or 7, the 49
// shared out among them; 0: none) and none by this one. The holders start at
// the first call and end with the world.
void hold_foreign(int processes);
constexpr const char* kOpenTarget = "tovusb-0";
constexpr const char* kOpenTargetPath = "\\\\.\\usbqa-0";

// Calls the stand-in's device_io_control on one handle, as direct_path.h wants.
struct StandInRequest {
    zevr::platform::Handle handle;
    bool operator()(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize) const {
        uint32_t returned = 0;
        return zevr::platform::device_io_control(handle, code, input, inputSize, output, outputSize, &returned);
    }
};

}  // namespace zevr_bench

#endif
