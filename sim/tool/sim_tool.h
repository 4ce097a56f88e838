/*
 * sim_tool.h - a simulated development tool behind the USB pipes.
 *
 * One portable model, in plain C with no allocation and no library calls
 * beyond memcpy/memset, so that the Linux stand-in platform, the Windows test
 * driver (kernel mode) and the demo all run the same tool.
 *
 * The tool keeps a target memory that its owner provides. Addresses are counted
 * in address units of `addressUnit` bytes: target address A is memory byte
 * A * addressUnit.
 *
 * Pipes, as the host sees them:
 *   write pipe  (selector 0)  command blocks, the data of a send, raw commands
 *   status pipe (selector 7)  one 8-byte status record per command block
 *   read pipe   (selector 8)  the data of a receive, or raw loop-back data
 *
 * Protocol. An 18-byte write whose byte 0 is 0, 1 or 2 and whose byte 1 has
 * its two top bits set is a command block (type, sequence, length, address,
 * time-out, reserved; little-endian). Then:
 *   type 1 (send)     the next writes carry `length` data bytes into memory;
 *   type 0 (receive)  the next reads of the read pipe deliver `length` bytes;
 *   type 2 (control)  no data phase.
 * The status pipe read that follows ends the block and delivers:
 *   byte 0     the block's type
 *   byte 1     the block's sequence byte
 *   byte 2     result: SIM_TOOL_OK, SIM_TOOL_BAD_ADDRESS, SIM_TOOL_SHORT_DATA,
 *              SIM_TOOL_NO_BLOCK
 *   byte 3     0
 *   bytes 4-7  bytes moved in the data phase (little-endian)
 * A block whose range lies outside the memory moves no byte (a send's data is
 * accepted and dropped, a receive delivers nothing) and answers
 * SIM_TOOL_BAD_ADDRESS. A status read with no block pending answers type 0xFF,
 * result SIM_TOOL_NO_BLOCK.
 * Any other write outside a send's data phase is a raw command: it is kept in
 * the loop-back buffer (the last SIM_TOOL_LOOPBACK_SIZE bytes), which read-pipe
 * reads outside a receive hand back in order.
 *
 * Details the host library never meets but tests may:
 *   - Every write inside a send's data phase is data, even one that looks like
 *     a command block (data bytes are the caller's). A write longer than what
 *     is left of the phase fills the phase; its remaining bytes go to the
 *     loop-back buffer as a raw command. Either way the write takes all bytes.
 *   - A command block that arrives while another block is pending (outside a
 *     send's data phase) replaces it: the old block's status is lost.
 *   - A control block has no data phase; its length and address are ignored.
 *   - A range check is done once, when the block arrives: byte offset
 *     address * addressUnit plus length must not pass memorySize (64-bit math,
 *     so no address or unit can wrap it).
 *   - A read of the read pipe inside a receive's data phase delivers
 *     min(room, bytes left) from memory; one outside it drains the loop-back
 *     buffer. A receive out of range delivers 0 bytes in its data phase.
 *   - The status read ends the block even when the caller's room (or a short
 *     fault) takes fewer than 8 bytes. Result order: SIM_TOOL_BAD_ADDRESS,
 *     then SIM_TOOL_SHORT_DATA when the data phase did not complete, else OK.
 *   - A null data or out pointer with a non-zero length, or an unknown pipe,
 *     fails with SIM_TOOL_INVALID_PARAMETER and consumes no fault.
 *
 * Faults, scripted per pipe operation: fail the next N requests with a chosen
 * system error value (nothing moves, the block stays as it was, a failed reset
 * resets nothing and is not counted); report a short count (a write takes all
 * its bytes but reports fewer, a read or status read delivers fewer bytes; the
 * bytes not delivered stay in memory, the loop-back buffer or are dropped with
 * the status record). A request that fails uses up no short count.
 */
#ifndef SIM_TOOL_H
#define SIM_TOOL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SIM_TOOL_WRITE_PIPE = 0,
    SIM_TOOL_STATUS_PIPE = 7,
    SIM_TOOL_READ_PIPE = 8
};

/* Status results (byte 2 of the status record). */
enum {
    SIM_TOOL_OK = 0,
    SIM_TOOL_BAD_ADDRESS = 1,
    SIM_TOOL_SHORT_DATA = 2,
    SIM_TOOL_NO_BLOCK = 3
};

/* The operations a fault can be scripted for. */
enum SimToolOp {
    SIM_TOOL_OP_WRITE = 0,  /* write pipe */
    SIM_TOOL_OP_READ = 1,   /* read pipe */
    SIM_TOOL_OP_STATUS = 2, /* status pipe */
    SIM_TOOL_OP_RESET = 3,  /* transport reset */
    SIM_TOOL_OP_COUNT = 4
};

#define SIM_TOOL_LOOPBACK_SIZE 4096
#define SIM_TOOL_BLOCK_LOG 64

typedef struct SimToolFault {
    uint32_t failCount;  /* requests still to fail; SIM_TOOL_ALWAYS fails all */
    uint32_t failError;  /* the system error value they fail with */
    uint32_t shortCount; /* requests still to be short */
    uint32_t shortBytes; /* the count they report or deliver */
} SimToolFault;

#define SIM_TOOL_ALWAYS 0xFFFFFFFFu

/* The system error value of a malformed request (ERROR_INVALID_PARAMETER). */
#define SIM_TOOL_INVALID_PARAMETER 87u

typedef struct SimTool {
    uint8_t* memory;
    uint32_t memorySize;
    uint32_t addressUnit;
    /* the block in progress */
    int blockPending;    /* a block awaits its status read */
    uint8_t block[18];   /* that block as received */
    uint32_t dataOffset; /* memory byte of the next data byte */
    uint32_t dataLeft;   /* bytes of the data phase still to move */
    uint32_t dataMoved;  /* bytes moved so far (status bytes 4-7) */
    int badAddress;      /* the range did not fit: data is dropped, none delivered */
    /* raw loop-back: a ring of loopbackCount bytes starting at loopbackHead */
    uint8_t loopback[SIM_TOOL_LOOPBACK_SIZE];
    uint32_t loopbackHead;
    uint32_t loopbackCount;
    /* a ring of the last command blocks: block n (from 0) is in
     * blockLog[n % SIM_TOOL_BLOCK_LOG]; read it with sim_tool_recent_block */
    uint8_t blockLog[SIM_TOOL_BLOCK_LOG][18];
    uint32_t blocksReceived; /* command blocks taken since init */
    uint32_t resets;         /* transport resets done since init */
    SimToolFault faults[SIM_TOOL_OP_COUNT];
} SimTool;

/* Clears the whole model. memory: memorySize bytes owned by the caller (a null
 * memory counts as size 0); addressUnit must be 1 or more (0 is taken as 1). */
void sim_tool_init(SimTool* tool, uint8_t* memory, uint32_t memorySize, uint32_t addressUnit);

/* Each request returns 1 on success, or 0 with *error set to the scripted
 * system error value (nothing is moved then). reported, delivered and error may
 * be null; they are set to 0 first. */
int sim_tool_write(SimTool* tool, const uint8_t* data, uint32_t length, uint32_t* reported,
                   uint32_t* error);
int sim_tool_read(SimTool* tool, uint32_t pipe, uint8_t* out, uint32_t room, uint32_t* delivered,
                  uint32_t* error);
int sim_tool_reset_transport(SimTool* tool, uint32_t* error);

/* Scripting. A new fail or short script for an op replaces the old one;
 * count SIM_TOOL_ALWAYS never runs out. Faults survive a transport reset. */
void sim_tool_fail(SimTool* tool, enum SimToolOp op, uint32_t count, uint32_t error);
void sim_tool_short(SimTool* tool, enum SimToolOp op, uint32_t count, uint32_t bytes);
void sim_tool_clear_faults(SimTool* tool);

/* The i-th most recent command block (0 = newest), or null when there is none. */
const uint8_t* sim_tool_recent_block(const SimTool* tool, uint32_t i);

#ifdef __cplusplus
}
#endif

#endif /* SIM_TOOL_H */
