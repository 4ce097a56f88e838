// command_block.h - the 18-byte block that announces a chunk or a control
// request to a USB tool, and the copy of its 8-byte status answer.
#ifndef ZEVR_TRANSFER_COMMAND_BLOCK_H
#define ZEVR_TRANSFER_COMMAND_BLOCK_H

#include <stdint.h>
#include <string.h>

#include "zevrlink.h"

namespace zevr {
namespace transfer {

constexpr uint32_t kCommandBlockSize = sizeof(ZevrCommandBlock);
constexpr uint32_t kStatusRecordSize = sizeof(ZevrStatusRecord);

inline void put_le32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// Assembled byte by byte: the multi-byte fields are not aligned.
inline void build_command_block(uint8_t (&block)[kCommandBlockSize], uint8_t type, uint8_t sequence,
                                uint32_t length, uint32_t address, uint32_t timeoutField) {
    memset(block, 0, sizeof(block));
    block[0] = type;
    block[1] = static_cast<uint8_t>(0xC0 | sequence);
    put_le32(block + 2, length);
    put_le32(block + 6, address);
    put_le32(block + 10, timeoutField);
}

// Copies status bytes while fewer than the caller asked for (signed) and fewer
// than 8 have gone, then tells the caller how many.
inline void copy_status(const uint8_t (&record)[kStatusRecordSize], void* status, int32_t* statusLength) {
    if (!status || !statusLength) return;
    int32_t copied = 0;
    uint8_t* out = static_cast<uint8_t*>(status);
    while (copied < *statusLength && copied < static_cast<int32_t>(kStatusRecordSize)) {
        out[copied] = record[copied];
        ++copied;
    }
    *statusLength = copied;
}

}  // namespace transfer
}  // namespace zevr

#endif
