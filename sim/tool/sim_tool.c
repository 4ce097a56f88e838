/*
 * sim_tool.c - the simulated tool behind the USB pipes (protocol in sim_tool.h).
 *
 * Divisions: helpers; fault scripts; loop-back ring; command blocks;
 * the three requests; scripting and the block log.
 *
 * Runs in kernel mode too: no allocation, no library calls but memcpy/memset,
 * no globals, and every copy is bounded by the sizes the caller gave and by
 * the model's own buffers.
 */
#include "sim_tool.h"

#include <string.h>

#include "sim_bytes.h"

/* Simulates a tool behind USB pipes: a write is sorted into send data, a command block or
   loop-back bytes, and a later read returns memory, loop-back bytes or a status record. The fields
   blockPending, dataLeft and badAddress hold the phase between calls; a command block sets them,
   data transfers count dataLeft down, and a status read or a reset ends the block. Write, read and
   reset each pass through the fault script of their operation before touching that state, so a
   scripted failure leaves the transfer where it was. Nothing here takes a lock. */
#define BLOCK_SIZE 18u
#define STATUS_SIZE 8u
#define TYPE_RECEIVE 0u
#define TYPE_SEND 1u
#define TYPE_CONTROL 2u

/* ---- helpers (the byte helpers are in sim_bytes.h) ---- */

static void set_out(uint32_t* out, uint32_t value)
{
    if (out) {
        *out = value;
    }
}

/* ---- fault scripts ---- */

/* Counts one request of `op` against its script. Returns 0 when the request
 * must fail (with *error set); otherwise *limit is the most it may report. */
static int take_fault(SimTool* tool, enum SimToolOp op, uint32_t* error, uint32_t* limit)
{
    /* The limit starts at the largest 32-bit value, so min_u32 leaves a count unchanged when no
       short fault applies. */
    SimToolFault* fault = &tool->faults[op];
    *limit = SIM_TOOL_ALWAYS;
    if (fault->failCount != 0) {
        if (fault->failCount != SIM_TOOL_ALWAYS) {
            fault->failCount--;
        }
        set_out(error, fault->failError);
        return 0;
    }
    if (fault->shortCount != 0) {
        if (fault->shortCount != SIM_TOOL_ALWAYS) {
            fault->shortCount--;
        }
        *limit = fault->shortBytes;
    }
    return 1;
}

/* ---- loop-back ring ---- */

/* Appends raw bytes, keeping only the newest SIM_TOOL_LOOPBACK_SIZE. */
static void loopback_append(SimTool* tool, const uint8_t* data, uint32_t length)
{
    uint32_t tail;
    uint32_t first;
    /* Only the tail of an oversized write can survive, so the ring restarts empty: of 5000 bytes
       the first 904 are skipped and 4096 stored. */
    if (length >= SIM_TOOL_LOOPBACK_SIZE) {
        data += length - SIM_TOOL_LOOPBACK_SIZE;
        length = SIM_TOOL_LOOPBACK_SIZE;
        tool->loopbackHead = 0;
        tool->loopbackCount = 0;
    }
    if (tool->loopbackCount + length > SIM_TOOL_LOOPBACK_SIZE) {
        /* Makes room by dropping the oldest bytes: with 4000 held and 200 arriving, the head
           advances by 104 and 3896 remain. */
        uint32_t drop = tool->loopbackCount + length - SIM_TOOL_LOOPBACK_SIZE;
        tool->loopbackHead = (tool->loopbackHead + drop) % SIM_TOOL_LOOPBACK_SIZE;
        tool->loopbackCount -= drop;
    }
    tail = (tool->loopbackHead + tool->loopbackCount) % SIM_TOOL_LOOPBACK_SIZE;
    /* The copy splits where the ring ends. With head 4000, count 50 and length 100, tail is 4050:
       46 bytes go there and 54 to the start. */
    first = min_u32(length, SIM_TOOL_LOOPBACK_SIZE - tail);
    if (first != 0) {
        memcpy(tool->loopback + tail, data, first);
    }
    if (length > first) {
        memcpy(tool->loopback, data + first, length - first);
    }
    tool->loopbackCount += length;
}

/* Hands back the oldest `length` bytes; length <= loopbackCount. */
static void loopback_take(SimTool* tool, uint8_t* out, uint32_t length)
{
    uint32_t first = min_u32(length, SIM_TOOL_LOOPBACK_SIZE - tool->loopbackHead);
    if (first != 0) {
        memcpy(out, tool->loopback + tool->loopbackHead, first);
    }
    if (length > first) {
        memcpy(out + first, tool->loopback, length - first);
    }
    tool->loopbackHead = (tool->loopbackHead + length) % SIM_TOOL_LOOPBACK_SIZE;
    tool->loopbackCount -= length;
}

/* ---- command blocks ---- */

static int is_command_block(const uint8_t* data, uint32_t length)
{
    /* The length is tested first, so data is not read for an empty write, where it may be null. A
       byte 1 of 0xC5 passes the mask; 0x85 does not, and that write becomes loop-back data. */
    return length == BLOCK_SIZE && data[0] <= TYPE_CONTROL && (data[1] & 0xC0u) == 0xC0u;
}

static int in_data_phase(const SimTool* tool, uint8_t type)
{
    /* A block stays pending after its last data byte until the status read, so dataLeft must be
       checked as well. */
    return tool->blockPending && tool->block[0] == type && tool->dataLeft != 0;
}

/* Takes a command block, replacing any block still pending. */
static void start_block(SimTool* tool, const uint8_t* data)
{
    uint32_t length = get_u32(data + 2);
    uint64_t offset = (uint64_t)get_u32(data + 6) * tool->addressUnit;

    memcpy(tool->block, data, BLOCK_SIZE);
    memcpy(tool->blockLog[tool->blocksReceived % SIM_TOOL_BLOCK_LOG], data, BLOCK_SIZE);
    tool->blocksReceived++;
    tool->blockPending = 1;
    tool->dataOffset = 0;
    /* Stays zero for a control block, which makes block_result report SIM_TOOL_OK for it. */
    tool->dataLeft = 0;
    tool->dataMoved = 0;
    tool->badAddress = 0;
    if (data[0] == TYPE_CONTROL) {
        return;
    }
    /* Both terms stay below 2^64: (2^32-1)^2 + (2^32-1) < 2^64. */
    tool->dataLeft = length;
    /* A range may end exactly at memorySize. With unit 2, address 16 and memorySize 40, the offset
       is 32: length 8 fits, length 9 does not. */
    if (offset + length > tool->memorySize) {
        tool->badAddress = 1;
    } else {
        /* The cast loses nothing, because a range that fits has an offset no larger than the
           32-bit memorySize. */
        tool->dataOffset = (uint32_t)offset;
    }
}

static uint8_t block_result(const SimTool* tool)
{
    /* Tested first because a refused receive still has dataLeft set and would otherwise count as
       short data. */
    if (tool->badAddress) {
        return SIM_TOOL_BAD_ADDRESS;
    }
    return tool->dataLeft != 0 ? SIM_TOOL_SHORT_DATA : SIM_TOOL_OK;
}

/* ---- requests ---- */

void sim_tool_init(SimTool* tool, uint8_t* memory, uint32_t memorySize, uint32_t addressUnit)
{
    memset(tool, 0, sizeof *tool);
    tool->memory = memory;
    /* Size 0 makes every block with a non-zero length a bad address, so a null memory is never
       copied to or from. */
    tool->memorySize = memory ? memorySize : 0;
    tool->addressUnit = addressUnit ? addressUnit : 1;
}

int sim_tool_write(SimTool* tool, const uint8_t* data, uint32_t length, uint32_t* reported,
                   uint32_t* error)
{
    uint32_t limit;
    set_out(reported, 0);
    set_out(error, 0);
    if (data == NULL && length != 0) {
        set_out(error, SIM_TOOL_INVALID_PARAMETER);
        return 0;
    }
    if (!take_fault(tool, SIM_TOOL_OP_WRITE, error, &limit)) {
        return 0;
    }
    /* This test must precede is_command_block, or 18 data bytes that resemble a block would cut
       the send short. */
    if (in_data_phase(tool, TYPE_SEND)) {
        uint32_t take = min_u32(length, tool->dataLeft);
        if (!tool->badAddress && take != 0) {
            memcpy(tool->memory + tool->dataOffset, data, take);
            tool->dataOffset += take;
            tool->dataMoved += take;
        }
        /* Runs for a bad address too, so refused data still uses up the phase while dataMoved
           stays 0. */
        tool->dataLeft -= take;
        if (length > take) {
            loopback_append(tool, data + take, length - take);
        }
    } else if (is_command_block(data, length)) {
        start_block(tool, data);
    } else if (length != 0) {
        loopback_append(tool, data, length);
    }
    /* The limit changes only the reported number; the bytes have already been taken in full. */
    set_out(reported, min_u32(length, limit));
    return 1;
}

static uint32_t read_data(SimTool* tool, uint8_t* out, uint32_t room)
{
    uint32_t n;
    if (in_data_phase(tool, TYPE_RECEIVE)) {
        /* Leaves dataLeft alone, so further reads also return 0 instead of draining the loop-back
           ring, until the block ends or is replaced. */
        if (tool->badAddress) {
            return 0;
        }
        n = min_u32(room, tool->dataLeft);
        if (n != 0) {
            memcpy(out, tool->memory + tool->dataOffset, n);
        }
        tool->dataOffset += n;
        tool->dataMoved += n;
        tool->dataLeft -= n;
        return n;
    }
    n = min_u32(room, tool->loopbackCount);
    loopback_take(tool, out, n);
    return n;
}

static uint32_t read_status(SimTool* tool, uint8_t* out, uint32_t room)
{
    uint8_t record[STATUS_SIZE];
    uint32_t n = min_u32(room, STATUS_SIZE);
    memset(record, 0, sizeof record);
    if (tool->blockPending) {
        record[0] = tool->block[0];
        record[1] = tool->block[1];
        record[2] = block_result(tool);
        put_u32(record + 4, tool->dataMoved);
    } else {
        record[0] = 0xFF;
        record[2] = SIM_TOOL_NO_BLOCK;
    }
    if (n != 0) {
        memcpy(out, record, n);
    }
    /* Done even when n is 0, so a second status read answers SIM_TOOL_NO_BLOCK. */
    tool->blockPending = 0;
    tool->dataLeft = 0;
    return n;
}

int sim_tool_read(SimTool* tool, uint32_t pipe, uint8_t* out, uint32_t room, uint32_t* delivered,
                  uint32_t* error)
{
    uint32_t limit;
    uint32_t n;
    enum SimToolOp op;
    set_out(delivered, 0);
    set_out(error, 0);
    if ((out == NULL && room != 0) ||
        (pipe != SIM_TOOL_READ_PIPE && pipe != SIM_TOOL_STATUS_PIPE)) {
        set_out(error, SIM_TOOL_INVALID_PARAMETER);
        return 0;
    }
    op = pipe == SIM_TOOL_READ_PIPE ? SIM_TOOL_OP_READ : SIM_TOOL_OP_STATUS;
    if (!take_fault(tool, op, error, &limit)) {
        return 0;
    }
    room = min_u32(room, limit);
    n = op == SIM_TOOL_OP_READ ? read_data(tool, out, room) : read_status(tool, out, room);
    set_out(delivered, n);
    return 1;
}

int sim_tool_reset_transport(SimTool* tool, uint32_t* error)
{
    uint32_t limit;
    set_out(error, 0);
    if (!take_fault(tool, SIM_TOOL_OP_RESET, error, &limit)) {
        return 0;
    }
    /* Only transport state is cleared; target memory, the block log, its counter and the fault
       scripts are kept. */
    tool->blockPending = 0;
    tool->dataLeft = 0;
    tool->dataMoved = 0;
    tool->badAddress = 0;
    tool->loopbackHead = 0;
    tool->loopbackCount = 0;
    tool->resets++;
    return 1;
}

/* ---- scripting and the block log ---- */

void sim_tool_fail(SimTool* tool, enum SimToolOp op, uint32_t count, uint32_t error)
{
    /* The unsigned cast also rejects negative values, which would index before the array. */
    if ((unsigned)op < SIM_TOOL_OP_COUNT) {
        tool->faults[op].failCount = count;
        tool->faults[op].failError = error;
    }
}

void sim_tool_short(SimTool* tool, enum SimToolOp op, uint32_t count, uint32_t bytes)
{
    if ((unsigned)op < SIM_TOOL_OP_COUNT) {
        tool->faults[op].shortCount = count;
        tool->faults[op].shortBytes = bytes;
    }
}

void sim_tool_clear_faults(SimTool* tool)
{
    memset(tool->faults, 0, sizeof tool->faults);
}

const uint8_t* sim_tool_recent_block(const SimTool* tool, uint32_t i)
{
    uint32_t kept = min_u32(tool->blocksReceived, SIM_TOOL_BLOCK_LOG);
    if (i >= kept) {
        return NULL;
    }
    /* After 70 blocks the newest is in slot 69 % 64 = 5 and the oldest kept (i = 63) in slot 6.
       The pointer leads into the ring, so later blocks can overwrite what it shows. */
    return tool->blockLog[(tool->blocksReceived - 1 - i) % SIM_TOOL_BLOCK_LOG];
}
