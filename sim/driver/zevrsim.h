/*
 * zevrsim.h - inside the test driver zevrsim.sys.
 *
 * One driver object serves every device. All simulated state lives in one
 * ZevrsimState, guarded by one mutex: requests are short (memcpy at most), and
 * control requests touch any device, so finer locks would buy nothing.
 *
 * The calls run one way: zevrsim_main.c (load, unload, dispatch) calls the
 * handlers of zevrsim_tool.c, zevrsim_port.c and zevrsim_control.c; the
 * control device sets tools up through zevrsim_tool.c; the tool and port
 * handlers map errors through zevrsim_status.c. Nothing calls back into
 * zevrsim_main.c.
 */
#ifndef ZEVRSIM_H
#define ZEVRSIM_H

#define ZEVRSIM_KERNEL 1

#include <ddk/wdm.h>

#include "sim_port.h"
#include "sim_tool.h"
#include "zevrsim_control.h"

enum ZevrsimKind {
    ZEVRSIM_KIND_TOOL,     /* usbqa, usbqb, usbqc: a SimTool behind the pipes */
    ZEVRSIM_KIND_RESERVED, /* usbqd: open and close only */
    ZEVRSIM_KIND_PORT,     /* LPTGATE0: the SimPort */
    ZEVRSIM_KIND_CONTROL   /* zevrsim-control */
};

/* The device extension. */
typedef struct ZevrsimDevice {
    enum ZevrsimKind kind;
    uint32_t tool;     /* the tool number, for ZEVRSIM_KIND_TOOL */
    const WCHAR* link; /* the \DosDevices name, removed on unload */
} ZevrsimDevice;

typedef struct ZevrsimTool {
    SimTool model;
    uint8_t* memory; /* nonpaged pool, memorySize bytes (null when 0) */
    uint32_t memorySize;
    uint32_t addressUnit;
} ZevrsimTool;

typedef struct ZevrsimState {
    KMUTEX lock;
    ZevrsimTool tools[ZEVRSIM_TOOLS];
    SimPort port;
} ZevrsimState;

extern ZevrsimState zevrsim_state;

/* A request's buffers as one handler sees them. */
typedef struct ZevrsimRequest {
    uint32_t code;
    void* system; /* the system buffer (buffered requests, and the direct ones' input) */
    uint32_t inSize;
    uint32_t outSize;
    PMDL mdl; /* the output buffer of direct requests */
    ULONG_PTR information;
} ZevrsimRequest;

/* Handlers, called with the lock held. */
NTSTATUS zevrsim_tool_request(ZevrsimTool* tool, ZevrsimRequest* request);
NTSTATUS zevrsim_port_request(SimPort* port, ZevrsimRequest* request);
NTSTATUS zevrsim_control_request(ZevrsimState* state, ZevrsimRequest* request);

/* Tool memory (zevrsim_tool.c): gives the tool new zeroed memory and a fresh
 * model, keeping the old memory when the new one cannot be had. */
NTSTATUS zevrsim_tool_setup(ZevrsimTool* tool, uint32_t memorySize, uint32_t addressUnit);
void zevrsim_tool_release(ZevrsimTool* tool);
/* The memory and unit a tool has after loading and after a reset. */
uint32_t zevrsim_default_memory(uint32_t tool);

/* The status that the Win32 caller sees as `error` (zevrsim_status.c). */
NTSTATUS zevrsim_status_from_error(uint32_t error);

#endif /* ZEVRSIM_H */
