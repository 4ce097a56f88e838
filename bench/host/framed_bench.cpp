// framed_bench.cpp - ZEVORCommSendData and ZEVORCommReceiveData against the
// same three requests per chunk made by hand, and against memcpy of the bytes.
#include <string.h>

#include <string>
#include <vector>

#include "bench_world.h"
#include "benches.h"
#include "direct_path.h"
#include "side_by_side.h"
#include "zevrlink.h"

namespace zevr_bench {

namespace {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;
// With one byte per address unit largest_chunk returns ZEVR_MAX_CHUNK itself, which the chunk
// count at registration relies on.
constexpr uint32_t kUnitSize = 1;
constexpr uint32_t kAddress = 0;

std::vector<uint8_t> g_caller;  // the caller's buffer
// Shared by all direct transfers, so the sequence runs on from one to the next and wraps from 63
// to 0.
DirectFraming g_framing;

bool library_transfer(bool sending, uint32_t length) {
    const TransferChannels& c = transfer_channels();
    ZevrStatusRecord status;
    int32_t statusLength = sizeof(status);
    uint32_t error = 0;
    const int32_t moved = sending ? ZEVORCommSendData(c.usb, nullptr, g_caller.data(), length, kAddress, kUnitSize,
                                                      &status, &statusLength, &error)
                                  : ZEVORCommReceiveData(c.usb, nullptr, g_caller.data(), length, kAddress, kUnitSize,
                                                         &status, &statusLength, &error);
    return moved == static_cast<int32_t>(length);
}

bool direct_transfer(bool sending, uint32_t length) {
    StandInRequest request{transfer_channels().usbHandle};
    ZevrStatusRecord status;
    return direct_framed(request, g_framing, sending, g_caller.data(), length, kAddress, kUnitSize, status) == length;
}

// The bytes the transfer moves, between the caller's buffer and the tool's
// memory, with nothing else.
bool copy_transfer(bool sending, uint32_t length) {
    // Starts at the beginning of the tool's memory, in keeping with kAddress being 0.
    uint8_t* memory = transfer_channels().tool->memory;
    if (sending)
        memcpy(memory, g_caller.data(), length);
    else
        memcpy(g_caller.data(), memory, length);
    return true;
}

std::string size_name(uint32_t length) {
    // The division drops any remainder, so a size should be a whole number of its unit: 65536
    // gives "64KiB" and 1048576 gives "1MiB".
    return length >= kMiB ? std::to_string(length / kMiB) + "MiB" : std::to_string(length / kKiB) + "KiB";
}

}  // namespace

uint32_t largest_transfer() { return 64 * kMiB; }

void register_framed_benchmarks() {
    g_caller.resize(largest_transfer());
    for (size_t i = 0; i < g_caller.size(); ++i) g_caller[i] = static_cast<uint8_t>(i * 131 + 7);

    const uint32_t sizes[] = {64 * kKiB, 1 * kMiB, 16 * kMiB, 64 * kMiB};
    for (bool sending : {true, false}) {
        for (uint32_t length : sizes) {
            const std::string name = std::string(sending ? "send" : "receive") + "/" + size_name(length);
            const uint32_t chunks = (length + ZEVR_MAX_CHUNK - 1) / ZEVR_MAX_CHUNK;
            add_paired_case(
                name, CaseInfo{static_cast<double>(chunks), "chunk", static_cast<double>(length), 1.02}, 1,
                use_transfer_channels, [=] { return library_transfer(sending, length); },
                [=] { return direct_transfer(sending, length); });
            add_copy_baseline(name, use_transfer_channels, [=] { return copy_transfer(sending, length); });
        }
    }
}

}  // namespace zevr_bench
