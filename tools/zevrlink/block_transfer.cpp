// block_transfer.cpp - framed transfers in pieces of one fixed buffer.
#include "block_transfer.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "progress.h"
#include "system_view.h"
#include "zevrlink.h"

namespace cli {

namespace {

// Chunks per piece: about 2 MiB of buffer, few enough calls per block that
// their cost does not show, and a progress update every few hundredths of a
// second.
constexpr uint32_t kChunksPerPiece = 32;

int32_t call_library(const BlockTransfer& transfer, uint8_t* buffer, uint32_t length, uint32_t address,
                     TransferResult& out) {
    int32_t statusLength = sizeof out.status;
    int32_t result = transfer.direction == Direction::Send
                         ? ZEVORCommSendData(transfer.channel, nullptr, buffer, length, address, transfer.unitSize,
                                             out.status, &statusLength, &out.errorOut)
                         : ZEVORCommReceiveData(transfer.channel, nullptr, buffer, length, address, transfer.unitSize,
                                                out.status, &statusLength, &out.errorOut);
    // The status length is left alone when no chunk's status was read: an
    // empty block, or a command block that failed (on the first chunk, at
    // least; a later one's status is then not told apart).
    bool statusRead = length > 0 && (result >= 0 || result == ZEVR_ERR_DATA_WRITE || result == ZEVR_ERR_DATA_READ);
    if (statusRead) out.statusLength = statusLength;
    return result;
}

std::string hex_address(uint64_t address) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

}  // namespace

uint32_t max_chunk(uint16_t unitSize) {
    if (unitSize <= 1) return ZEVR_MAX_CHUNK;
    return ZEVR_MAX_CHUNK - ZEVR_MAX_CHUNK % unitSize;
}

std::string block_range_problem(uint32_t address, uint64_t length, uint16_t unitSize) {
    if (length > kMaxBlock) {
        return std::to_string(length) + " bytes are more than one block can hold (" + std::to_string(kMaxBlock) +
               " bytes)";
    }
    if (length == 0 || unitSize == 0) return std::string();
    // Every chunk but the last holds whole units, so the last byte is at:
    uint64_t last = uint64_t{address} + (length - 1) / unitSize;
    if (last <= 0xFFFFFFFFu) return std::string();
    return std::to_string(length) + " bytes from " + hex_address(address) + " with unit size " +
           std::to_string(unitSize) + " cover target addresses " + hex_address(address) + " to " + hex_address(last) +
           ", past the last one, 0xffffffff";
}

TransferResult transfer_block(const BlockTransfer& transfer) {
    TransferResult out;
    auto start = std::chrono::steady_clock::now();
    uint32_t chunk = max_chunk(transfer.unitSize);
    // A unit too large for any chunk is the library's to refuse, on the first call.
    uint32_t piece = chunk ? chunk * kChunksPerPiece : ZEVR_MAX_CHUNK;
    uint32_t length = transfer.length;
    // An empty block still needs a buffer: the library refuses a null one.
    std::vector<uint8_t> buffer(length < piece ? (length ? length : 1) : piece);
    bool receiving = transfer.direction == Direction::Receive;

    Progress bar(transfer.progress, receiving ? "receive" : "send", length);
    bar.update(0);
    uint32_t done = 0;
    uint32_t address = transfer.address;
    do {
        if (interrupted()) {
            out.interrupted = true;
            break;
        }
        uint32_t size = length - done < piece ? length - done : piece;
        if (!receiving && transfer.fill) {
            out.problem = transfer.fill(buffer.data(), size);
            if (!out.problem.empty()) break;
        }
        if (receiving) memset(buffer.data(), 0, size);
        int32_t result = call_library(transfer, buffer.data(), size, address, out);
        if (result < 0) {
            out.failure = result;
            break;
        }
        out.moved += static_cast<uint32_t>(result);
        if (receiving && transfer.take) {
            out.problem = transfer.take(buffer.data(), size, static_cast<uint32_t>(result));
            if (!out.problem.empty()) break;
        }
        // As the library does: the next piece starts a whole piece on, even
        // when a receive delivered less.
        done += size;
        address += transfer.unitSize ? size / transfer.unitSize : 0;
        bar.update(done);
    } while (done < length);
    bar.finish();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace cli
