// raw_bench.cpp - the raw primitives on a USB channel and the port-driver
// channel, each against the one request (or one per byte) it stands for.
#include <string.h>

#include <functional>
#include <string>

#include "bench_world.h"
#include "benches.h"
#include "direct_path.h"
#include "side_by_side.h"
#include "zevrlink.h"

namespace zevr_bench {

namespace {

constexpr uint32_t kDataBytes = 64;
constexpr uint32_t kPortBytes = 64;
constexpr uint32_t kCommandBufferBytes = 10;
constexpr uint16_t kPortAddress = 0x378;

// Bytes that no tool takes for a command block (byte 1 lacks the two top
// bits), so raw writes go to the tool's loop-back buffer.
struct RawBuffers {
    // 18 bytes, as the benchmark name "usb/write_command/18B" says; the sizes in the names are
    // plain text and must be changed along with the arrays.
    uint8_t command[sizeof(ZevrCommandBlock)];
    uint8_t data[kDataBytes];
    uint8_t status[sizeof(ZevrStatusRecord)];
    uint8_t port[kPortBytes];
    uint8_t portCommand[kCommandBufferBytes];
    RawBuffers() {
        // 0x55 & 0xC0 is 0x40, whereas a command block has 0xC0 there.
        memset(command, 0x55, sizeof(command));
        // The same pattern is needed here, because data goes out through the same write pipe as
        // commands. The read_data case fills this array too.
        memset(data, 0x55, sizeof(data));
        memset(status, 0, sizeof(status));
        for (uint32_t i = 0; i < kPortBytes; ++i) port[i] = static_cast<uint8_t>(i);
        memset(portCommand, 0, sizeof(portCommand));
    }
};
// Both sides of a pair use these same arrays, so neither gains from a different place in memory.
RawBuffers g_buffers;

// Calls per timed block: enough to make the clock's own cost small.
constexpr int kBlock = 32;

void add_case(const std::string& name, const CaseInfo& info, std::function<bool(const TransferChannels&)> library,
              std::function<bool(const TransferChannels&)> direct) {
    const TransferChannels& c = transfer_channels();
    add_paired_case(
        name, info, info.units > 1 ? 1 : kBlock, use_transfer_channels, [&c, library] { return library(c); },
        [&c, direct] { return direct(c); });
}

// Built anew in each direct call, so it picks up the handle of the latest opening.
StandInRequest usb(const TransferChannels& c) { return StandInRequest{c.usbHandle}; }
StandInRequest port(const TransferChannels& c) { return StandInRequest{c.portHandle}; }

}  // namespace

void register_raw_benchmarks() {
    using zevr::driver::kIoctlPipeRead;
    using zevr::driver::kIoctlPipeWrite;
    const CaseInfo perCall{1, "call", 0, 0};

    add_case(
        "usb/write_command/18B", perCall,
        [](const TransferChannels& c) {
            uint32_t error;
            return ZEVORCommWriteCommand(c.usb, nullptr, g_buffers.command, sizeof(g_buffers.command), &error) >= 0;
        },
        [](const TransferChannels& c) {
            StandInRequest r = usb(c);
            return direct_pipe(r, kIoctlPipeWrite, zevr::driver::kWritePipe, g_buffers.command,
                               sizeof(g_buffers.command));
        });
    add_case(
        "usb/write_data/64B", perCall,
        [](const TransferChannels& c) {
            uint32_t error;
            return ZEVORCommWriteData(c.usb, nullptr, g_buffers.data, sizeof(g_buffers.data), &error) >= 0;
        },
        [](const TransferChannels& c) {
            StandInRequest r = usb(c);
            return direct_pipe(r, kIoctlPipeWrite, zevr::driver::kWritePipe, g_buffers.data, sizeof(g_buffers.data));
        });
    add_case(
        "usb/read_data/64B", perCall,
        [](const TransferChannels& c) {
            uint32_t error;
            return ZEVORCommReadData(c.usb, nullptr, g_buffers.data, sizeof(g_buffers.data), &error) >= 0;
        },
        [](const TransferChannels& c) {
            StandInRequest r = usb(c);
            return direct_pipe(r, kIoctlPipeRead, zevr::driver::kReadPipe, g_buffers.data, sizeof(g_buffers.data));
        });
    add_case(
        "usb/read_status/8B", perCall,
        [](const TransferChannels& c) {
            uint32_t error;
            return ZEVORCommReadStatus(c.usb, nullptr, g_buffers.status, sizeof(g_buffers.status), &error) >= 0;
        },
        [](const TransferChannels& c) {
            StandInRequest r = usb(c);
            return direct_pipe(r, kIoctlPipeRead, zevr::driver::kStatusPipe, g_buffers.status,
                               sizeof(g_buffers.status));
        });

    const CaseInfo perByte{kPortBytes, "byte", 0, 0};
    add_case(
        "port/write_data/64B", perByte,
        [](const TransferChannels& c) {
            uint32_t error;
            const uint16_t address = kPortAddress;
            return ZEVORCommWriteData(c.port, &address, g_buffers.port, kPortBytes, &error) ==
                   static_cast<int32_t>(kPortBytes);
        },
        [](const TransferChannels& c) {
            StandInRequest r = port(c);
            return direct_port_bytes(r, true, kPortAddress, g_buffers.port, kPortBytes);
        });
    add_case(
        "port/read_data/64B", perByte,
        [](const TransferChannels& c) {
            uint32_t error;
            const uint16_t address = kPortAddress;
            return ZEVORCommReadData(c.port, &address, g_buffers.port, kPortBytes, &error) ==
                   static_cast<int32_t>(kPortBytes);
        },
        [](const TransferChannels& c) {
            StandInRequest r = port(c);
            return direct_port_bytes(r, false, kPortAddress, g_buffers.port, kPortBytes);
        });
    add_case(
        "port/write_command/10B", perCall,
        [](const TransferChannels& c) {
            uint32_t error;
            return ZEVORCommWriteCommand(c.port, nullptr, g_buffers.portCommand, kCommandBufferBytes, &error) ==
                   static_cast<int32_t>(kCommandBufferBytes);
        },
        [](const TransferChannels& c) {
            StandInRequest r = port(c);
            return direct_port_command(r, g_buffers.portCommand, kCommandBufferBytes);
        });
}

}  // namespace zevr_bench
