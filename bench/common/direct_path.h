// direct_path.h - the driver requests the library makes, written out by hand.
//
// This is the yardstick of every benchmark: the same requests, with the same
// command blocks, records, data and status buffers, issued straight to the
// device with nothing around them. A Request is any callable
//   bool request(uint32_t code, void* input, uint32_t inputSize,
//                void* output, uint32_t outputSize)
// that makes one device request on an open device and says whether it
// succeeded; the host benchmarks pass the stand-in platform's
// device_io_control, the Wine benchmark DeviceIoControl.
#ifndef ZEVR_BENCH_DIRECT_PATH_H
#define ZEVR_BENCH_DIRECT_PATH_H

#include <stdint.h>

#include "platform/driver_codes.h"
#include "zevrlink.h"

namespace zevr_bench {

// The command-block fields that the library takes from the shared region: a
// sequence of the hand loop's own and the default time-out's field.
struct DirectFraming {
    uint8_t sequence = 0;
    uint32_t timeoutField = 5000 / 10 + 1;
};

inline uint32_t largest_chunk(uint32_t unitSize) {
    return unitSize <= 1 ? ZEVR_MAX_CHUNK : ZEVR_MAX_CHUNK - ZEVR_MAX_CHUNK % unitSize;
}

// One framed send or receive: per chunk a command block, the data and the
// status, each one request. Returns the bytes moved, or -1 when a request
// failed.
template <typename Request>
int64_t direct_framed(Request& request, DirectFraming& framing, bool sending, uint8_t* buffer, uint32_t length,
                      uint32_t address, uint32_t unitSize, ZevrStatusRecord& status) {
    uint32_t writePipe = zevr::driver::kWritePipe;
    uint32_t readPipe = zevr::driver::kReadPipe;
    uint32_t statusPipe = zevr::driver::kStatusPipe;
    const uint32_t limit = largest_chunk(unitSize);
    int64_t moved = 0;
    while (length > 0) {
        const uint32_t chunk = length < limit ? length : limit;
        framing.sequence = static_cast<uint8_t>((framing.sequence + 1) & 63);
        // The host is little-endian, so the packed record is the wire format.
        ZevrCommandBlock block = {static_cast<uint8_t>(sending ? ZEVR_BLOCK_SEND : ZEVR_BLOCK_RECEIVE),
                                  static_cast<uint8_t>(0xC0 | framing.sequence),
                                  chunk,
                                  address,
                                  framing.timeoutField,
                                  0};
        if (!request(zevr::driver::kIoctlPipeWrite, &writePipe, 4, &block, sizeof(block))) return -1;
        const bool data = sending ? request(zevr::driver::kIoctlPipeWrite, &writePipe, 4, buffer, chunk)
                                  : request(zevr::driver::kIoctlPipeRead, &readPipe, 4, buffer, chunk);
        if (!data) return -1;
        if (!request(zevr::driver::kIoctlPipeRead, &statusPipe, 4, &status, sizeof(status))) return -1;
        moved += chunk;
        buffer += chunk;
        address += unitSize ? chunk / unitSize : 0;
        length -= chunk;
    }
    return moved;
}

// One pipe request, as a raw primitive makes it.
template <typename Request>
bool direct_pipe(Request& request, uint32_t code, uint32_t pipe, void* buffer, uint32_t length) {
    uint32_t selector = pipe;
    return request(code, &selector, 4, buffer, length);
}

// The port byte loop: one record, rebuilt whole, per byte.
template <typename Request>
bool direct_port_bytes(Request& request, bool writing, uint16_t port, uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        ZevrPortByteRecord record = {static_cast<uint16_t>(writing ? 1 : 0), 0xFFFFFFFFu, 0, port,
                                     static_cast<uint16_t>(writing ? buffer[i] : 0)};
        if (!request(zevr::driver::kIoctlPortByte, &record, sizeof(record), &record, sizeof(record))) return false;
        if (record.status != 0) return false;
        if (!writing) buffer[i] = static_cast<uint8_t>(record.data);
    }
    return true;
}

// A port command buffer: one request, the buffer in and out.
template <typename Request>
bool direct_port_command(Request& request, uint8_t* buffer, uint32_t length) {
    return request(zevr::driver::kIoctlPortCommand, buffer, length, buffer, length);
}

}  // namespace zevr_bench

#endif
