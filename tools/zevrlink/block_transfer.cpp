// block_transfer.cpp - framed transfers in pieces for the progress bar.
#include "block_transfer.h"

#include <chrono>

#include "progress.h"
#include "zevrlink.h"

namespace cli {

namespace {

// Chunks per piece: about half a MiB between progress updates.
constexpr uint32_t kChunksPerPiece = 8;

int32_t call_library(Direction direction, int32_t channel, uint8_t* buffer, uint32_t length,
                     uint32_t address, uint16_t unitSize, TransferResult& out) {
    int32_t statusLength = sizeof out.status;
    int32_t result = direction == Direction::Send
                         ? ZEVORCommSendData(channel, nullptr, buffer, length, address, unitSize,
                                             out.status, &statusLength, &out.errorOut)
                         : ZEVORCommReceiveData(channel, nullptr, buffer, length, address, unitSize,
                                                out.status, &statusLength, &out.errorOut);
    // The status length is left alone when no chunk's status was read: an
    // empty block, or a command block that failed (on the first chunk, at
    // least; a later one's status is then not told apart).
    bool statusRead = length > 0 && (result >= 0 || result == ZEVR_ERR_DATA_WRITE ||
                                     result == ZEVR_ERR_DATA_READ);
    if (statusRead) out.statusLength = statusLength;
    return result;
}

}  // namespace

uint32_t max_chunk(uint16_t unitSize) {
    if (unitSize <= 1) return ZEVR_MAX_CHUNK;
    return ZEVR_MAX_CHUNK - ZEVR_MAX_CHUNK % unitSize;
}

TransferResult transfer_block(Direction direction, int32_t channel, uint8_t* buffer,
                              uint32_t length, uint32_t address, uint16_t unitSize, bool progress) {
    TransferResult out;
    // An empty block still needs a buffer: the library refuses a null one.
    uint8_t none = 0;
    if (!buffer) buffer = &none;
    auto start = std::chrono::steady_clock::now();
    uint32_t chunk = max_chunk(unitSize);
    if (!progress || chunk == 0) {
        // One call; a unit size too large for any chunk is the library's to refuse.
        out.result = call_library(direction, channel, buffer, length, address, unitSize, out);
        if (out.result > 0) out.moved = static_cast<uint32_t>(out.result);
    } else {
        Progress bar(true, direction == Direction::Send ? "send" : "receive", length);
        uint32_t piece = chunk * kChunksPerPiece;
        uint32_t done = 0;
        uint32_t total = 0;
        bar.update(0);
        do {
            uint32_t size = length - done < piece ? length - done : piece;
            int32_t result =
                call_library(direction, channel, buffer + done, size, address, unitSize, out);
            if (result < 0) {
                out.result = result;
                break;
            }
            // As the library does: the next piece starts a whole piece on,
            // even when a receive delivered less.
            total += static_cast<uint32_t>(result);
            done += size;
            address += unitSize ? size / unitSize : 0;
            out.moved = total;
            out.result = static_cast<int32_t>(total);
            bar.update(done);
        } while (done < length);
        bar.finish();
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace cli
