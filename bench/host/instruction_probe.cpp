// instruction_probe.cpp - calls one export many times, for callgrind.
//
//   zevr_instruction_probe CASE [CALLS]
//
// Prints "<export> <units> <unit>": the export whose cost callgrind should
// collect (--toggle-collect) and how many units of work (chunks, calls,
// bytes, opens) the calls made in all. bench/instructions.py subtracts the
// platform's share and divides by the units. The case "sizes" prints the
// size of the shared region instead.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_world.h"
#include "core/shared_state.h"
#include "zevrlink.h"
#include "zevrlink.hpp"

namespace {

using zevr_bench::TransferChannels;

constexpr uint32_t kChunksPerTransfer = 16;
// A whole number of full chunks, so that the cost divided by the units is that of a full chunk,
// with no short one at the end.
constexpr uint32_t kTransferBytes = kChunksPerTransfer * ZEVR_MAX_CHUNK;
constexpr uint32_t kToolMemory = 1024 * 1024;
constexpr uint32_t kPortBytes = 64;
constexpr uint16_t kPortAddress = 0x378;

uint8_t g_buffer[kTransferBytes];

// One row of the command-line cases. name is what the user types and exportName what is printed
// for callgrind; unitsPerCall times the number of calls gives the printed units.
struct Case {
    const char* name;
    const char* exportName;
    uint32_t unitsPerCall;
    const char* unit;
    // One call; false when it did not succeed.
    bool (*call)(const TransferChannels& c);
};

bool send(const TransferChannels& c) {
    ZevrStatusRecord status;
    int32_t statusLength = sizeof(status);
    uint32_t error;
    // Anything short of the whole transfer counts as a failure, since the printed units assume
    // that all 16 chunks were moved. Each call starts again at address 0.
    return ZEVORCommSendData(c.usb, nullptr, g_buffer, kTransferBytes, 0, 1, &status, &statusLength, &error) ==
           static_cast<int32_t>(kTransferBytes);
}
bool receive(const TransferChannels& c) {
    ZevrStatusRecord status;
    int32_t statusLength = sizeof(status);
    uint32_t error;
    return ZEVORCommReceiveData(c.usb, nullptr, g_buffer, kTransferBytes, 0, 1, &status, &statusLength, &error) ==
           static_cast<int32_t>(kTransferBytes);
}
// Raw bytes that the tool does not take for a command block.
bool usb_write_command(const TransferChannels& c) {
    uint32_t error;
    // The raw USB cases accept any result that is not negative, while the port cases below insist
    // on the full count because their cost is divided by the bytes.
    return ZEVORCommWriteCommand(c.usb, nullptr, g_buffer, sizeof(ZevrCommandBlock), &error) >= 0;
}
bool usb_write_data(const TransferChannels& c) {
    uint32_t error;
    return ZEVORCommWriteData(c.usb, nullptr, g_buffer, 64, &error) >= 0;
}
bool usb_read_data(const TransferChannels& c) {
    uint32_t error;
    return ZEVORCommReadData(c.usb, nullptr, g_buffer, 64, &error) >= 0;
}
bool usb_read_status(const TransferChannels& c) {
    uint32_t error;
    return ZEVORCommReadStatus(c.usb, nullptr, g_buffer, sizeof(ZevrStatusRecord), &error) >= 0;
}
bool port_write_data(const TransferChannels& c) {
    uint32_t error;
    // A port channel takes the port number through this pointer; the USB cases pass null in its
    // place.
    const uint16_t address = kPortAddress;
    return ZEVORCommWriteData(c.port, &address, g_buffer, kPortBytes, &error) == static_cast<int32_t>(kPortBytes);
}
bool port_read_data(const TransferChannels& c) {
    uint32_t error;
    const uint16_t address = kPortAddress;
    return ZEVORCommReadData(c.port, &address, g_buffer, kPortBytes, &error) == static_cast<int32_t>(kPortBytes);
}
bool port_write_command(const TransferChannels& c) {
    uint32_t error;
    // Zeroed before each call so that every call sends the same ten bytes, whatever an earlier one
    // left in the buffer. This happens outside the export, so it is not part of the collected
    // cost.
    memset(g_buffer, 0, 10);
    return ZEVORCommWriteCommand(c.port, nullptr, g_buffer, 10, &error) == 10;
}

// One send from C, and the same through zevrlink.hpp in either form, each in
// a function of its own that callgrind collects: what the wrapper adds to a
// call is the difference (bench/instructions.py --wrapper-cost). Each tests
// for success as its kind of caller would: the C result against the length,
// the wrapper's by its exception or its error_code.
zevr::Channel* g_wrapped = nullptr;  // the USB channel, adopted; released at the end

extern "C" __attribute__((noinline)) bool zevr_probe_c_send(int32_t channel) {
    ZevrStatusRecord status;
    int32_t statusLength = sizeof(status);
    uint32_t error;
    return ZEVORCommSendData(channel, nullptr, g_buffer, kTransferBytes, 0, 1, &status, &statusLength, &error) ==
           static_cast<int32_t>(kTransferBytes);
}
extern "C" __attribute__((noinline)) bool zevr_probe_cpp_send(zevr::Channel& channel) {
    zevr::StatusReply status;
    channel.send(zevr::ConstBytes(g_buffer, kTransferBytes), 0, 1, &status);
    return true;
}
extern "C" __attribute__((noinline)) bool zevr_probe_cpp_send_ec(zevr::Channel& channel) {
    zevr::StatusReply status;
    std::error_code ec;
    channel.send(zevr::ConstBytes(g_buffer, kTransferBytes), 0, 1, &status, ec);
    return !ec;
}
zevr::Channel& wrapped(const TransferChannels& c) {
    if (!g_wrapped) g_wrapped = new zevr::Channel(zevr::Channel::adopt(c.usb));
    return *g_wrapped;
}
bool c_send(const TransferChannels& c) { return zevr_probe_c_send(c.usb); }
bool cpp_send(const TransferChannels& c) { return zevr_probe_cpp_send(wrapped(c)); }
bool cpp_send_ec(const TransferChannels& c) { return zevr_probe_cpp_send_ec(wrapped(c)); }

const Case kCases[] = {
    {"send", "ZEVORCommSendData", kChunksPerTransfer, "chunk", send},
    {"receive", "ZEVORCommReceiveData", kChunksPerTransfer, "chunk", receive},
    {"usb_write_command", "ZEVORCommWriteCommand", 1, "call", usb_write_command},
    {"usb_write_data", "ZEVORCommWriteData", 1, "call", usb_write_data},
    {"usb_read_data", "ZEVORCommReadData", 1, "call", usb_read_data},
    {"usb_read_status", "ZEVORCommReadStatus", 1, "call", usb_read_status},
    {"port_write_data", "ZEVORCommWriteData", kPortBytes, "byte", port_write_data},
    {"port_read_data", "ZEVORCommReadData", kPortBytes, "byte", port_read_data},
    {"port_write_command", "ZEVORCommWriteCommand", 1, "call", port_write_command},
    {"c_send", "zevr_probe_c_send", 1, "call", c_send},
    {"cpp_send", "zevr_probe_cpp_send", 1, "call", cpp_send},
    {"cpp_send_ec", "zevr_probe_cpp_send_ec", 1, "call", cpp_send_ec},
};

// Opens and closes of the transfer tool's channel with `taken` slots taken;
// the open's cost, or the close's.
int run_open(bool measureOpen, int32_t taken, uint32_t calls) {
    // Also closes the transfer channels, which would otherwise take up slots of their own.
    zevr_bench::fill_table(taken);
    for (uint32_t i = 0; i < calls; ++i) {
        uint32_t error;
        const int32_t channel = ZEVORCommOpen(zevr_bench::kOpenTarget, nullptr, &error);
        // The open takes the lowest free slot, so with slots 0 to 48 taken it must return 49. Any
        // other number means that the table was not in the state to be measured.
        if (channel != taken || ZEVORCommClose(channel, nullptr, &error) != 0) {
            fprintf(stderr, "probe: open or close failed\n");
            return 1;
        }
    }
    // The loop is the same for both measurements; the printed export name decides whether
    // callgrind collects the open or the close.
    printf("%s %u open\n", measureOpen ? "ZEVORCommOpen" : "ZEVORCommClose", calls);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s CASE [CALLS]\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "sizes") == 0) {
        printf("shared region: %zu bytes (%zu per channel slot)\n", sizeof(zevr::core::SharedState),
               sizeof(zevr::core::SharedSlot));
        return 0;
    }
    const uint32_t calls = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : 1000;
    zevr_bench::set_up_world(kToolMemory);
    int status = 2;
    if (strcmp(argv[1], "open_empty") == 0) status = run_open(true, 0, calls);
    if (strcmp(argv[1], "open_49_taken") == 0) status = run_open(true, 49, calls);
    if (strcmp(argv[1], "close") == 0) status = run_open(false, 0, calls);
    for (const Case& c : kCases) {
        if (strcmp(argv[1], c.name) != 0) continue;
        zevr_bench::use_transfer_channels();
        const TransferChannels& channels = zevr_bench::transfer_channels();
        status = 0;
        for (uint32_t i = 0; i < calls && status == 0; ++i) {
            if (!c.call(channels)) {
                fprintf(stderr, "probe: %s failed\n", c.name);
                status = 1;
            }
        }
        printf("%s %u %s\n", c.exportName, calls * c.unitsPerCall, c.unit);
    }
    if (g_wrapped) {
        g_wrapped->release();  // the world closes its channels itself
        delete g_wrapped;
    }
    if (status == 2) fprintf(stderr, "probe: unknown case %s\n", argv[1]);
    zevr_bench::tear_down_world();
    return status;
}
