/*
 * zevrsim_control.h - the control device of the test driver zevrsim.sys.
 *
 * The driver serves the simulated tools (\\.\usbqa-0..3, \\.\usbqb-0,
 * \\.\usbqc-0), the reserved devices (\\.\usbqd-0..3, open and close only),
 * 49 more devices that only open and close (\\.\usbqa-10..58, for tables full of USB channels),
 * the port driver (\\.\LPTGATE0) and this control device
 * (\\.\zevrsim-control), through which tests script faults and inspect state.
 * The driver host keeps running between client processes, so every setting
 * stays until changed or until ZEVRSIM_IOCTL_RESET.
 *
 * Every control request is METHOD_BUFFERED; every record below is made of
 * 32-bit fields and bytes only, so C and C++, any compiler, agree on it.
 *
 * Failures arrive as Win32 errors: 87 for a bad record, tool number, window or
 * size, 122 for an output buffer too small, 1450 when the driver cannot get
 * memory for a tool or has no free port script slot.
 *
 * Scripted errors: a tool fault or port script that fails with Win32 error E
 * makes the request fail so that GetLastError() returns E, for every E from
 * 1 to 65535 (see zevrsim_status.c). Error 0 cannot be scripted: the driver
 * fails such requests with 31.
 *
 * Under Wine a pipe write (IoctlPipeWrite) whose bytes lie in read-only
 * memory, a string literal say, fails with 1784 before it reaches the driver:
 * Wine wants the output buffer of a direct request writable.
 *
 * User-mode programs get small helpers (below, compiled unless
 * ZEVRSIM_KERNEL is defined); each returns 0 on success or the Win32 error.
 */
#ifndef ZEVRSIM_CONTROL_H
#define ZEVRSIM_CONTROL_H

#include <stdint.h>

#define ZEVRSIM_CONTROL_PATH "\\\\.\\zevrsim-control"

/* Tools, by number. */
enum {
    ZEVRSIM_USBQA_0 = 0, /* usbqa-0 .. usbqa-3 are 0 .. 3 */
    ZEVRSIM_USBQB_0 = 4,
    ZEVRSIM_USBQC_0 = 5,
    ZEVRSIM_TOOLS = 6
};

/* Memory each tool has after loading and after ZEVRSIM_IOCTL_RESET
 * (address unit 1); a tool can be given up to ZEVRSIM_MAX_MEMORY. */
#define ZEVRSIM_DEFAULT_MEMORY_USBQA_0 (16u * 1024u * 1024u)
#define ZEVRSIM_DEFAULT_MEMORY (1024u * 1024u)
#define ZEVRSIM_MAX_MEMORY (256u * 1024u * 1024u)

/* Device type 0xA41E, buffered, any access. */
#define ZEVRSIM_CONTROL_CODE(function) ((0xA41Eu << 16) | ((uint32_t)(function) << 2))

/* Everything back to the state after loading: default memories (zeroed),
 * no faults, empty logs, a fresh port. No buffers. */
#define ZEVRSIM_IOCTL_RESET ZEVRSIM_CONTROL_CODE(0x800)
/* In: ZevrsimToolConfig. Gives the tool new zeroed memory and a fresh model
 * (faults and block log cleared). */
#define ZEVRSIM_IOCTL_TOOL_CONFIGURE ZEVRSIM_CONTROL_CODE(0x801)
/* In: ZevrsimToolFault. */
#define ZEVRSIM_IOCTL_TOOL_FAULT ZEVRSIM_CONTROL_CODE(0x802)
/* In: ZevrsimToolSelect. */
#define ZEVRSIM_IOCTL_TOOL_CLEAR_FAULTS ZEVRSIM_CONTROL_CODE(0x803)
/* In: ZevrsimToolSelect. Out: ZevrsimToolState. */
#define ZEVRSIM_IOCTL_TOOL_STATE ZEVRSIM_CONTROL_CODE(0x804)
/* In: ZevrsimMemoryWindow. Out: `length` bytes of memory. */
#define ZEVRSIM_IOCTL_TOOL_READ_MEMORY ZEVRSIM_CONTROL_CODE(0x805)
/* In: ZevrsimMemoryWindow followed by `length` bytes. */
#define ZEVRSIM_IOCTL_TOOL_WRITE_MEMORY ZEVRSIM_CONTROL_CODE(0x806)
/* In: ZevrsimPortScript. Fails with 1450 when all script slots are in use. */
#define ZEVRSIM_IOCTL_PORT_SCRIPT ZEVRSIM_CONTROL_CODE(0x810)
/* No buffers. */
#define ZEVRSIM_IOCTL_PORT_CLEAR_SCRIPTS ZEVRSIM_CONTROL_CODE(0x811)
/* Out: ZevrsimPortState. */
#define ZEVRSIM_IOCTL_PORT_STATE ZEVRSIM_CONTROL_CODE(0x812)
/* In: ZevrsimIoWindow. Out: `length` bytes of the port's I/O space. */
#define ZEVRSIM_IOCTL_PORT_READ_IO ZEVRSIM_CONTROL_CODE(0x813)
/* In: ZevrsimIoWindow followed by `length` bytes (the helper takes up to
 * ZEVRSIM_IO_WRITE_MAX). */
#define ZEVRSIM_IOCTL_PORT_WRITE_IO ZEVRSIM_CONTROL_CODE(0x814)

/* Tool operations a fault applies to (the same numbers as SimToolOp). */
enum {
    ZEVRSIM_OP_WRITE = 0,  /* write pipe */
    ZEVRSIM_OP_READ = 1,   /* read pipe */
    ZEVRSIM_OP_STATUS = 2, /* status pipe */
    ZEVRSIM_OP_RESET = 3,  /* transport reset */
    ZEVRSIM_OPS = 4
};

enum {
    ZEVRSIM_FAULT_FAIL = 0, /* fail `count` requests with Win32 error `value` */
    ZEVRSIM_FAULT_SHORT = 1 /* make `count` requests report `value` bytes */
};

#define ZEVRSIM_ALWAYS 0xFFFFFFFFu /* a count that never runs out */

typedef struct ZevrsimToolConfig {
    uint32_t tool;
    uint32_t memorySize;  /* bytes, 0 to ZEVRSIM_MAX_MEMORY */
    uint32_t addressUnit; /* bytes per target address, 1 to 65535 */
} ZevrsimToolConfig;

typedef struct ZevrsimToolFault {
    uint32_t tool;
    uint32_t kind;  /* ZEVRSIM_FAULT_FAIL or ZEVRSIM_FAULT_SHORT */
    uint32_t op;    /* ZEVRSIM_OP_... */
    uint32_t count; /* requests it applies to, or ZEVRSIM_ALWAYS */
    uint32_t value; /* the error, or the byte count */
} ZevrsimToolFault;

typedef struct ZevrsimToolSelect {
    uint32_t tool;
} ZevrsimToolSelect;

typedef struct ZevrsimFaultState {
    uint32_t failCount; /* requests still to fail */
    uint32_t failError;
    uint32_t shortCount; /* requests still to be short */
    uint32_t shortBytes;
} ZevrsimFaultState;

#define ZEVRSIM_BLOCK_LOG 64
#define ZEVRSIM_BLOCK_SIZE 18

typedef struct ZevrsimToolState {
    uint32_t memorySize;
    uint32_t addressUnit;
    uint32_t blocksReceived; /* command blocks taken since the model was set up */
    uint32_t resets;         /* transport resets done since then */
    uint32_t blockPending;   /* 1 while a block awaits its status read */
    uint32_t blocksLogged;   /* valid entries of recentBlocks */
    ZevrsimFaultState faults[ZEVRSIM_OPS];
    uint8_t recentBlocks[ZEVRSIM_BLOCK_LOG][ZEVRSIM_BLOCK_SIZE]; /* [0] is the newest */
} ZevrsimToolState;

typedef struct ZevrsimMemoryWindow {
    uint32_t tool;
    uint32_t offset; /* memory byte, not target address */
    uint32_t length;
} ZevrsimMemoryWindow;

typedef struct ZevrsimPortScript {
    uint32_t code;        /* the request code, 0 = any */
    uint32_t skip;        /* matching requests to pass normally first */
    uint32_t count;       /* requests then answered, or ZEVRSIM_ALWAYS */
    uint32_t failError;   /* non-zero: fail them with this Win32 error */
    uint32_t leaveStatus; /* else non-zero: leave the caller's status in place */
    uint32_t status;      /* else: the status to write (0 lets them pass) */
} ZevrsimPortScript;

#define ZEVRSIM_PORT_LOG 64
#define ZEVRSIM_PORT_LOG_BYTES 32

typedef struct ZevrsimPortLogEntry {
    uint32_t code;
    uint32_t inputSize;
    uint8_t input[ZEVRSIM_PORT_LOG_BYTES]; /* first bytes of the input as received */
} ZevrsimPortLogEntry;

typedef struct ZevrsimPortState {
    uint32_t requests; /* requests seen since the port was set up */
    uint32_t claims;   /* successful claims */
    uint32_t logged;   /* valid entries of log */
    uint8_t info[32];
    uint8_t settings[21];
    uint8_t unused[3];
    ZevrsimPortLogEntry log[ZEVRSIM_PORT_LOG]; /* [0] is the newest */
} ZevrsimPortState;

typedef struct ZevrsimIoWindow {
    uint32_t port; /* first I/O port address */
    uint32_t length;
} ZevrsimIoWindow;

#define ZEVRSIM_IO_WRITE_MAX 4096u
#define ZEVRSIM_PORT_CLAIM_CODE 0xA4102414u

#if defined(_WIN32) && !defined(ZEVRSIM_KERNEL)
#include <windows.h>
#include <string.h>

/* INVALID_HANDLE_VALUE when the driver is not running. */
static inline HANDLE zevrsim_open(void)
{
    return CreateFileA(ZEVRSIM_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
}

static inline DWORD zevrsim_request(HANDLE control, DWORD code, const void* in, DWORD inSize,
                                    void* out, DWORD outSize)
{
    DWORD returned = 0;
    if (!DeviceIoControl(control, code, (void*)in, inSize, out, outSize, &returned, NULL)) {
        return GetLastError();
    }
    return 0;
}

static inline DWORD zevrsim_reset(HANDLE control)
{
    return zevrsim_request(control, ZEVRSIM_IOCTL_RESET, NULL, 0, NULL, 0);
}

static inline DWORD zevrsim_configure_tool(HANDLE control, uint32_t tool, uint32_t memorySize,
                                           uint32_t addressUnit)
{
    ZevrsimToolConfig config;
    config.tool = tool;
    config.memorySize = memorySize;
    config.addressUnit = addressUnit;
    return zevrsim_request(control, ZEVRSIM_IOCTL_TOOL_CONFIGURE, &config, sizeof config, NULL, 0);
}

static inline DWORD zevrsim_tool_fault(HANDLE control, uint32_t tool, uint32_t kind, uint32_t op,
                                       uint32_t count, uint32_t value)
{
    ZevrsimToolFault fault;
    fault.tool = tool;
    fault.kind = kind;
    fault.op = op;
    fault.count = count;
    fault.value = value;
    return zevrsim_request(control, ZEVRSIM_IOCTL_TOOL_FAULT, &fault, sizeof fault, NULL, 0);
}

/* The next `count` requests of `op` fail with Win32 error `error`. */
static inline DWORD zevrsim_fail(HANDLE control, uint32_t tool, uint32_t op, uint32_t count,
                                 uint32_t error)
{
    return zevrsim_tool_fault(control, tool, ZEVRSIM_FAULT_FAIL, op, count, error);
}

/* The next `count` requests of `op` report or deliver at most `bytes`. */
static inline DWORD zevrsim_short(HANDLE control, uint32_t tool, uint32_t op, uint32_t count,
                                  uint32_t bytes)
{
    return zevrsim_tool_fault(control, tool, ZEVRSIM_FAULT_SHORT, op, count, bytes);
}

static inline DWORD zevrsim_clear_faults(HANDLE control, uint32_t tool)
{
    ZevrsimToolSelect select;
    select.tool = tool;
    return zevrsim_request(control, ZEVRSIM_IOCTL_TOOL_CLEAR_FAULTS, &select, sizeof select, NULL,
                           0);
}

static inline DWORD zevrsim_tool_state(HANDLE control, uint32_t tool, ZevrsimToolState* state)
{
    ZevrsimToolSelect select;
    select.tool = tool;
    return zevrsim_request(control, ZEVRSIM_IOCTL_TOOL_STATE, &select, sizeof select, state,
                           sizeof *state);
}

static inline DWORD zevrsim_read_memory(HANDLE control, uint32_t tool, uint32_t offset, void* out,
                                        uint32_t length)
{
    ZevrsimMemoryWindow window;
    window.tool = tool;
    window.offset = offset;
    window.length = length;
    return zevrsim_request(control, ZEVRSIM_IOCTL_TOOL_READ_MEMORY, &window, sizeof window, out,
                           length);
}

/* Writes in pieces, so no allocation is needed for the header + data record. */
static inline DWORD zevrsim_write_memory(HANDLE control, uint32_t tool, uint32_t offset,
                                         const void* data, uint32_t length)
{
    struct {
        ZevrsimMemoryWindow window;
        uint8_t bytes[8192];
    } record;
    const uint8_t* from = (const uint8_t*)data;
    do {
        uint32_t piece = length < sizeof record.bytes ? length : (uint32_t)sizeof record.bytes;
        DWORD error;
        record.window.tool = tool;
        record.window.offset = offset;
        record.window.length = piece;
        if (piece != 0) {
            memcpy(record.bytes, from, piece);
        }
        error = zevrsim_request(control, ZEVRSIM_IOCTL_TOOL_WRITE_MEMORY, &record,
                                (DWORD)sizeof record.window + piece, NULL, 0);
        if (error != 0) {
            return error;
        }
        from += piece;
        offset += piece;
        length -= piece;
    } while (length != 0);
    return 0;
}

static inline DWORD zevrsim_port_script(HANDLE control, const ZevrsimPortScript* script)
{
    return zevrsim_request(control, ZEVRSIM_IOCTL_PORT_SCRIPT, script, sizeof *script, NULL, 0);
}

/* Requests of `code` (0 = any), after `skip` of them, fail with `error`. */
static inline DWORD zevrsim_port_fail(HANDLE control, uint32_t code, uint32_t skip, uint32_t count,
                                      uint32_t error)
{
    ZevrsimPortScript script;
    memset(&script, 0, sizeof script);
    script.code = code;
    script.skip = skip;
    script.count = count;
    script.failError = error;
    return zevrsim_port_script(control, &script);
}

/* Requests of `code` (0 = any), after `skip` of them, answer `status`. */
static inline DWORD zevrsim_port_status(HANDLE control, uint32_t code, uint32_t skip,
                                        uint32_t count, uint32_t status)
{
    ZevrsimPortScript script;
    memset(&script, 0, sizeof script);
    script.code = code;
    script.skip = skip;
    script.count = count;
    script.status = status;
    return zevrsim_port_script(control, &script);
}

/* Requests of `code` (0 = any), after `skip` of them, leave the status alone. */
static inline DWORD zevrsim_port_leave_status(HANDLE control, uint32_t code, uint32_t skip,
                                              uint32_t count)
{
    ZevrsimPortScript script;
    memset(&script, 0, sizeof script);
    script.code = code;
    script.skip = skip;
    script.count = count;
    script.leaveStatus = 1;
    return zevrsim_port_script(control, &script);
}

/* Every claim of the port fails with `error` until the scripts are cleared. */
static inline DWORD zevrsim_fail_claim(HANDLE control, uint32_t error)
{
    return zevrsim_port_fail(control, ZEVRSIM_PORT_CLAIM_CODE, 0, ZEVRSIM_ALWAYS, error);
}

static inline DWORD zevrsim_port_clear_scripts(HANDLE control)
{
    return zevrsim_request(control, ZEVRSIM_IOCTL_PORT_CLEAR_SCRIPTS, NULL, 0, NULL, 0);
}

static inline DWORD zevrsim_port_state(HANDLE control, ZevrsimPortState* state)
{
    return zevrsim_request(control, ZEVRSIM_IOCTL_PORT_STATE, NULL, 0, state, sizeof *state);
}

static inline DWORD zevrsim_read_io(HANDLE control, uint32_t port, void* out, uint32_t length)
{
    ZevrsimIoWindow window;
    window.port = port;
    window.length = length;
    return zevrsim_request(control, ZEVRSIM_IOCTL_PORT_READ_IO, &window, sizeof window, out,
                           length);
}

static inline DWORD zevrsim_write_io(HANDLE control, uint32_t port, const void* data,
                                     uint32_t length)
{
    struct {
        ZevrsimIoWindow window;
        uint8_t bytes[ZEVRSIM_IO_WRITE_MAX];
    } record;
    if (length > sizeof record.bytes) {
        return ERROR_INVALID_PARAMETER;
    }
    record.window.port = port;
    record.window.length = length;
    if (length != 0) {
        memcpy(record.bytes, data, length);
    }
    return zevrsim_request(control, ZEVRSIM_IOCTL_PORT_WRITE_IO, &record,
                           (DWORD)sizeof record.window + length, NULL, 0);
}

#endif /* _WIN32 && !ZEVRSIM_KERNEL */

#endif /* ZEVRSIM_CONTROL_H */
