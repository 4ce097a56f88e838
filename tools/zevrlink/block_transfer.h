// block_transfer.h - a framed send or receive, with a progress bar.
#ifndef ZEVRLINK_CLI_BLOCK_TRANSFER_H
#define ZEVRLINK_CLI_BLOCK_TRANSFER_H

#include <stdint.h>

#include <string>

namespace cli {

enum class Direction { Send, Receive };

struct TransferResult {
    int32_t result = 0;     // the library's: bytes moved, or a negative code
    uint32_t errorOut = 0;  // its error-out value
    uint64_t moved = 0;     // bytes moved before the end or the failure
    double seconds = 0;
    uint8_t status[8] = {};  // the last chunk's status record, when statusLength > 0
    int32_t statusLength = 0;
};

// The largest chunk the library sends for a unit size: 65534 bytes, lowered
// to a whole number of units (0 when not one unit fits).
uint32_t max_chunk(uint16_t unitSize);

// Moves the block between buffer and the target address. With a progress bar
// the block goes in pieces of whole multiples of the largest chunk, the
// address advancing by piece / unitSize, so the tool sees exactly the chunks
// of one call; without, it is one library call.
TransferResult transfer_block(Direction direction, int32_t channel, uint8_t* buffer,
                              uint32_t length, uint32_t address, uint16_t unitSize, bool progress);

}  // namespace cli

#endif
