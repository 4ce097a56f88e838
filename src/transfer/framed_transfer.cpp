// framed_transfer.cpp - ZEVORCommSendData and ZEVORCommReceiveData: one
// algorithm with a direction, built on the raw primitives (run inline, see
// io/raw_primitives.h).
#include "core/channel_entry.h"
#include "core/local_channels.h"
#include "core/result_codes.h"
#include "core/shared_state.h"
#include "io/raw_primitives.h"
#include "platform/crash_point.h"
#include "transfer/command_block.h"
#include "transfer/refused_kind.h"
#include "transfer/sequence.h"
#include "trace/trace_hook.h"
#include "zevrlink.h"

using namespace zevr;
using namespace zevr::core;
using namespace zevr::transfer;

namespace {

// No whole unit of this size fits a chunk, so no chunk could make progress.
constexpr uint32_t kUnitTooLarge = 65535;

uint32_t max_chunk(uint32_t unitSize) {
    if (unitSize <= 1) return ZEVR_MAX_CHUNK;
    return ZEVR_MAX_CHUNK - ZEVR_MAX_CHUNK % unitSize;
}

uint32_t timeout_field() { return __atomic_load_n(&shared().usbTimeoutMs, __ATOMIC_RELAXED) / 10 + 1; }

// Inlined as the raw steps are: a step of both directions left out of line
// costs every chunk a call.
inline __attribute__((always_inline)) int32_t data_step(bool sending, int32_t channel, uint8_t* at, uint32_t chunk,
                                                        uint32_t* errorOut) {
    return sending ? io::write_data(channel, nullptr, at, chunk, errorOut)
                   : io::read_data(channel, nullptr, at, chunk, errorOut);
}

int32_t serial_block(bool sending, int32_t channel, uint8_t* buffer, uint32_t length, int32_t* statusLength,
                     uint32_t* errorOut) {
    const int32_t result = data_step(sending, channel, buffer, length, errorOut);
    // A serial line has no status record.
    if (result >= 0 && statusLength) *statusLength = 0;
    return result;
}

int32_t usb_block(bool sending, int32_t channel, uint8_t* buffer, uint32_t length, uint32_t address, uint32_t unitSize,
                  void* status, int32_t* statusLength, uint32_t* errorOut) {
    const uint32_t chunkLimit = max_chunk(unitSize);
    uint32_t remaining = length;
    uint32_t total = 0;
    while (remaining > 0) {
        const uint32_t chunk = remaining < chunkLimit ? remaining : chunkLimit;
        const uint32_t addressStep = unitSize ? chunk / unitSize : 0;

        uint8_t block[kCommandBlockSize];
        build_command_block(block, sending ? ZEVR_BLOCK_SEND : ZEVR_BLOCK_RECEIVE, next_sequence(), chunk, address,
                            timeout_field());
        const int32_t written = io::write_command(channel, nullptr, block, sizeof(block), errorOut);
        if (written < 0) return written;
        ZEVR_CRASH_POINT(TransferAnnounced);

        const int32_t moved = data_step(sending, channel, buffer, chunk, errorOut);
        if (moved > 0) total += static_cast<uint32_t>(moved);

        // Bytes the tool does not deliver read as zero.
        uint8_t record[kStatusRecordSize] = {};
        const int32_t statusRead = io::read_status(channel, record, sizeof(record), errorOut);
        if (statusRead < 0) return statusRead;
        copy_status(record, status, statusLength);

        buffer += chunk;
        address += addressStep;
        remaining -= chunk;
        if (moved < 0) return moved;
    }
    return static_cast<int32_t>(total);
}

// How a transfer runs: its direction, and whether this is the recorder's
// run of the call, which is not recorded again.
enum TransferRun : uint32_t { kReceiving = 0, kSending = 1, kRecordedRun = 2 };

int32_t record_transfer(uint32_t run, int32_t channel, void* buffer, uint32_t length, uint32_t address,
                        uint32_t unitSize, void* status, int32_t* statusLength, uint32_t* errorOut);

int32_t framed_transfer(uint32_t run, int32_t channel, void* buffer, uint32_t length, uint32_t address,
                        uint32_t unitSizeArgument, void* status, int32_t* statusLength, uint32_t* errorOut) {
    // The recorder's hook is here, not in front of the exports: of nine
    // arguments, three travel on the stack on x86-64 and all of them on x86,
    // and a hook in front of the call moved them twice. Here they are read
    // where the transfer reads them anyway.
    if (__builtin_expect(trace::recording(), 0) && !(run & kRecordedRun)) {
        return record_transfer(run, channel, buffer, length, address, unitSizeArgument, status, statusLength, errorOut);
    }
    const bool sending = (run & kSending) != 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const int32_t kind = channel_entry(channel, errorOut).kind;
    switch (kind) {
    case kSerial: return serial_block(sending, channel, bytes, length, statusLength, errorOut);
    case kUsbPipe: break;
    default: return refused_kind(kind);
    }
    if (!buffer) return missing_pointer(channel, errorOut);
    const uint32_t unitSize = unitSizeArgument & 0xFFFF;
    if (length == 0) return 0;
    if (unitSize == kUnitTooLarge) return ZEVR_ERR_NOT_OFFERED;
    return usb_block(sending, channel, bytes, length, address, unitSize, status, statusLength, errorOut);
}

// The traced path: out of line and cold, so that the untraced one stays short.
__attribute__((noinline, cold)) int32_t record_transfer(uint32_t run, int32_t channel, void* buffer, uint32_t length,
                                                        uint32_t address, uint32_t unitSize, void* status,
                                                        int32_t* statusLength, uint32_t* errorOut) {
    return trace::record_around((run & kSending) ? trace::kCallSendData : trace::kCallReceiveData,
                                [&] {
                                    return framed_transfer(run | kRecordedRun, channel, buffer, length, address,
                                                           unitSize, status, statusLength, errorOut);
                                },
                                [&](trace::CallFacts& facts) {
                                    facts.channel(channel)
                                        .arg(trace::kArgLength, length)
                                        .arg(trace::kArgAddress, address)
                                        .arg(trace::kArgUnit, unitSize & 0xFFFF)
                                        .error_out(errorOut);
                                });
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommSendData(int32_t channel, void* /*reserved*/, const void* buffer, uint32_t length,
                                               uint32_t address, uint32_t unitSize, void* status, int32_t* statusLength,
                                               uint32_t* errorOut) {
    // The send only reads the caller's bytes.
    return framed_transfer(kSending, channel, const_cast<void*>(buffer), length, address, unitSize, status,
                           statusLength, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReceiveData(int32_t channel, void* /*reserved*/, void* buffer, uint32_t length,
                                                  uint32_t address, uint32_t unitSize, void* status,
                                                  int32_t* statusLength, uint32_t* errorOut) {
    return framed_transfer(kReceiving, channel, buffer, length, address, unitSize, status, statusLength, errorOut);
}
