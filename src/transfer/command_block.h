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
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The value's bytes are already in wire order: one unaligned store, where
    // four byte stores cost a shuffle of shifts on every chunk.
    memcpy(at, &value, sizeof(value));
#else
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
#endif
}

// The multi-byte fields are not aligned, so each is stored by put_le32.
inline void build_command_block(uint8_t (&block)[kCommandBlockSize], uint8_t type, uint8_t sequence, uint32_t length,
                                uint32_t address, uint32_t timeoutField) {
    memset(block, 0, sizeof(block));
    block[0] = type;
    block[1] = static_cast<uint8_t>(0xC0 | sequence);
    put_le32(block + 2, length);
    put_le32(block + 6, address);
    put_le32(block + 10, timeoutField);
}

// Copies as many status bytes as the caller asked for (signed), at most 8,
// then tells the caller how many.
inline void copy_status(const uint8_t (&record)[kStatusRecordSize], void* status, int32_t* statusLength) {
    if (!status || !statusLength) return;
    const int32_t wanted = *statusLength;
    const int32_t limit = static_cast<int32_t>(kStatusRecordSize);
    const int32_t count = wanted <= 0 ? 0 : wanted < limit ? wanted : limit;
    memcpy(status, record, static_cast<size_t>(count));
    *statusLength = count;
}

}  // namespace transfer
}  // namespace zevr

#endif
