// block_transfer.h - a framed send or receive of any size in a fixed buffer,
// with a progress bar.
#ifndef ZEVRLINK_CLI_BLOCK_TRANSFER_H
#define ZEVRLINK_CLI_BLOCK_TRANSFER_H

#include <stdint.h>

#include <functional>
#include <string>

namespace cli {

enum class Direction { Send, Receive };

// The largest block one library call takes.
constexpr uint64_t kMaxBlock = 0xFFFFFFFFu;

struct TransferResult {
    int32_t failure = 0;    // the failed call's negative result code, else 0
    uint32_t errorOut = 0;  // its error-out value
    uint64_t moved = 0;     // bytes moved before the end or the failure
    double seconds = 0;
    uint8_t status[8] = {};  // the last chunk's status record, when statusLength > 0
    int32_t statusLength = 0;
    std::string problem;       // why a piece's bytes could not be supplied or taken
    bool interrupted = false;  // a Ctrl-C (catch_interrupt) ended it before the last piece
};

// The largest chunk the library sends for a unit size: 65534 bytes, lowered
// to a whole number of units (0 when not one unit fits).
uint32_t max_chunk(uint16_t unitSize);

// Why a block of `length` bytes cannot go to `address` as one call would
// send it (too long for one call, or running past target address
// 0xffffffff), or empty when it can.
std::string block_range_problem(uint32_t address, uint64_t length, uint16_t unitSize);

struct BlockTransfer {
    Direction direction;
    int32_t channel;
    uint32_t length;
    uint32_t address;
    uint16_t unitSize;
    bool progress;
    // Send: fills each piece before it goes. Receive: takes each piece
    // after it came, with the count the tool delivered (the rest of the
    // piece reads as zero). Either returns a reason to stop, or "".
    std::function<std::string(uint8_t* piece, uint32_t size)> fill;
    std::function<std::string(const uint8_t* piece, uint32_t size, uint32_t delivered)> take;
};

// Moves the block in pieces of whole multiples of the largest chunk, the
// address advancing by piece / unitSize as the library advances it, so that
// the tool sees exactly the chunks one call for the whole block would make,
// in memory bounded by one piece. Like one call, a receive goes on after a
// short delivery; a failed call ends the transfer, and so does a Ctrl-C
// (once the piece under way is done), when the command catches it.
TransferResult transfer_block(const BlockTransfer& transfer);

}  // namespace cli

#endif
