/*
 * zevrsim_control.c - the requests of the control device (records in
 * zevrsim_control.h).
 *
 * Every request is buffered: the input record is copied out of the system
 * buffer before the answer is written over it.
 */
#include "zevrsim.h"

/* The input record, or 0 when it is too short. */
static int take_input(const ZevrsimRequest* request, void* record, uint32_t size)
{
    /* Longer input is accepted, since the write requests carry their data behind the record. The
       copy matters because answers go into the same system buffer and would overwrite the record
       while it is still in use. */
    if (request->system == NULL || request->inSize < size) {
        return 0;
    }
    memcpy(record, request->system, size);
    return 1;
}

/* The tool a request names, or null. */
static ZevrsimTool* find_tool(ZevrsimState* state, uint32_t tool)
{
    /* The number is unsigned, so this one comparison covers every value a caller can send. */
    return tool < ZEVRSIM_TOOLS ? &state->tools[tool] : NULL;
}

static int window_fits(uint32_t offset, uint32_t length, uint32_t size)
{
    /* The sum is done in 64 bits. In 32 bits, offset 0xFFFFFFFF with length 2 would wrap to 1 and
       seem to fit. An empty window exactly at the end does fit. */
    return (uint64_t)offset + length <= size;
}

/* ---- tools ---- */

static NTSTATUS reset_all(ZevrsimState* state)
{
    /* One tool that cannot be set up does not stop the others or the port from being reset. The
       last failure seen is returned, so an error here means a partial reset. */
    NTSTATUS result = STATUS_SUCCESS;
    uint32_t i;
    for (i = 0; i < ZEVRSIM_TOOLS; i++) {
        NTSTATUS status = zevrsim_tool_setup(&state->tools[i], zevrsim_default_memory(i), 1);
        if (!NT_SUCCESS(status)) {
            result = status;
        }
    }
    sim_port_init(&state->port);
    return result;
}

static NTSTATUS configure_tool(ZevrsimState* state, const ZevrsimRequest* request)
{
    ZevrsimToolConfig config;
    ZevrsimTool* tool;
    if (!take_input(request, &config, sizeof config) ||
        (tool = find_tool(state, config.tool)) == NULL || config.memorySize > ZEVRSIM_MAX_MEMORY ||
        config.addressUnit == 0 || config.addressUnit > 0xFFFFu) {
        return STATUS_INVALID_PARAMETER;
    }
    return zevrsim_tool_setup(tool, config.memorySize, config.addressUnit);
}

static NTSTATUS script_fault(ZevrsimState* state, const ZevrsimRequest* request)
{
    ZevrsimToolFault fault;
    ZevrsimTool* tool;
    /* The operation is range-checked before it is cast to the enum and handed to the model. */
    if (!take_input(request, &fault, sizeof fault) ||
        (tool = find_tool(state, fault.tool)) == NULL || fault.op >= ZEVRSIM_OPS) {
        return STATUS_INVALID_PARAMETER;
    }
    /* The kind decides what value means: a Win32 error for a failure, a byte count for a short
       transfer. An unknown kind changes nothing. */
    switch (fault.kind) {
    case ZEVRSIM_FAULT_FAIL:
        sim_tool_fail(&tool->model, (enum SimToolOp)fault.op, fault.count, fault.value);
        return STATUS_SUCCESS;
    case ZEVRSIM_FAULT_SHORT:
        sim_tool_short(&tool->model, (enum SimToolOp)fault.op, fault.count, fault.value);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

static NTSTATUS clear_faults(ZevrsimState* state, const ZevrsimRequest* request)
{
    ZevrsimToolSelect select;
    ZevrsimTool* tool;
    if (!take_input(request, &select, sizeof select) ||
        (tool = find_tool(state, select.tool)) == NULL) {
        return STATUS_INVALID_PARAMETER;
    }
    sim_tool_clear_faults(&tool->model);
    return STATUS_SUCCESS;
}

static NTSTATUS tool_state(ZevrsimState* state, ZevrsimRequest* request)
{
    ZevrsimToolSelect select;
    ZevrsimTool* tool;
    /* Points at the same buffer as the input record, so nothing may be written through it until
       select has been copied out. */
    ZevrsimToolState* out = request->system;
    const uint8_t* block;
    uint32_t i;

    if (!take_input(request, &select, sizeof select) ||
        (tool = find_tool(state, select.tool)) == NULL) {
        return STATUS_INVALID_PARAMETER;
    }
    if (request->outSize < sizeof *out) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    /* Clearing the whole answer keeps old buffer content from reaching the caller in unused log
       slots or padding. */
    memset(out, 0, sizeof *out);
    out->memorySize = tool->memorySize;
    out->addressUnit = tool->addressUnit;
    out->blocksReceived = tool->model.blocksReceived;
    out->resets = tool->model.resets;
    out->blockPending = tool->model.blockPending != 0;
    for (i = 0; i < ZEVRSIM_OPS; i++) {
        out->faults[i].failCount = tool->model.faults[i].failCount;
        out->faults[i].failError = tool->model.faults[i].failError;
        out->faults[i].shortCount = tool->model.faults[i].shortCount;
        out->faults[i].shortBytes = tool->model.faults[i].shortBytes;
    }
    /* Stops at the log's capacity or at the first missing block, newest first. Either way i ends
       as the number of copied blocks, which is reported as blocksLogged. */
    for (i = 0; i < ZEVRSIM_BLOCK_LOG && (block = sim_tool_recent_block(&tool->model, i)); i++) {
        memcpy(out->recentBlocks[i], block, ZEVRSIM_BLOCK_SIZE);
    }
    out->blocksLogged = i;
    /* The number of answer bytes in the system buffer. Handlers that return data set it only on
       success. */
    request->information = sizeof *out;
    return STATUS_SUCCESS;
}

static NTSTATUS read_memory(ZevrsimState* state, ZevrsimRequest* request)
{
    ZevrsimMemoryWindow window;
    ZevrsimTool* tool;
    if (!take_input(request, &window, sizeof window) ||
        (tool = find_tool(state, window.tool)) == NULL ||
        !window_fits(window.offset, window.length, tool->memorySize)) {
        return STATUS_INVALID_PARAMETER;
    }
    /* The window comes from the caller, so it is checked against both the tool's memory and the
       room for the answer before anything is copied. */
    if (request->outSize < window.length) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    /* A tool with no memory has a null pointer, and only an empty window passes the check for it.
       Skipping the copy avoids using that pointer. */
    if (window.length != 0) {
        memcpy(request->system, tool->memory + window.offset, window.length);
    }
    request->information = window.length;
    return STATUS_SUCCESS;
}

static NTSTATUS write_memory(ZevrsimState* state, const ZevrsimRequest* request)
{
    ZevrsimMemoryWindow window;
    ZevrsimTool* tool;
    /* The data follows the record in the same input, so 15 bytes need an input of the record size
       plus 15. The subtraction comes last because take_input has by then shown that inSize is at
       least the record size, so it cannot wrap. */
    if (!take_input(request, &window, sizeof window) ||
        (tool = find_tool(state, window.tool)) == NULL ||
        !window_fits(window.offset, window.length, tool->memorySize) ||
        request->inSize - sizeof window < window.length) {
        return STATUS_INVALID_PARAMETER;
    }
    if (window.length != 0) {
        memcpy(tool->memory + window.offset, (const uint8_t*)request->system + sizeof window,
               window.length);
    }
    return STATUS_SUCCESS;
}

/* ---- the port ---- */

static NTSTATUS add_port_script(SimPort* port, const ZevrsimRequest* request)
{
    ZevrsimPortScript wire;
    SimPortScript script;
    if (!take_input(request, &wire, sizeof wire)) {
        return STATUS_INVALID_PARAMETER;
    }
    /* Starts from zeros, so fields of the script that the wire record does not set have a defined
       value. */
    memset(&script, 0, sizeof script);
    script.code = wire.code;
    script.skip = wire.skip;
    script.count = wire.count;
    script.failError = wire.failError;
    /* leaveStatus wins over status: when it is set, the status value in the record is ignored. */
    script.status = wire.leaveStatus ? SIM_PORT_LEAVE_STATUS : (int64_t)wire.status;
    /* A refused script is reported as a lack of resources, which lets the caller tell it from a
       malformed record. */
    return sim_port_script(port, &script) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

static NTSTATUS port_state(SimPort* port, ZevrsimRequest* request)
{
    ZevrsimPortState* out = request->system;
    const SimPortLogEntry* entry;
    uint32_t i;

    /* This request has no input record, so take_input does not run and the null test has to be
       made here. */
    if (out == NULL || request->outSize < sizeof *out) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    memset(out, 0, sizeof *out);
    out->requests = port->requests;
    out->claims = port->claims;
    memcpy(out->info, port->info, sizeof out->info);
    memcpy(out->settings, port->settings, sizeof out->settings);
    for (i = 0; i < ZEVRSIM_PORT_LOG && (entry = sim_port_recent(port, i)); i++) {
        out->log[i].code = entry->code;
        out->log[i].inputSize = entry->inputSize;
        /* Copies a fixed number of bytes whatever the request's length was; inputSize tells the
           reader how many the request really had. */
        memcpy(out->log[i].input, entry->input, ZEVRSIM_PORT_LOG_BYTES);
    }
    out->logged = i;
    request->information = sizeof *out;
    return STATUS_SUCCESS;
}

static NTSTATUS read_io(SimPort* port, ZevrsimRequest* request)
{
    ZevrsimIoWindow window;
    /* Here the window covers the simulated I/O space, so port is a plain index: 0x378 with length
       1 reads the single byte at io[0x378]. */
    if (!take_input(request, &window, sizeof window) ||
        !window_fits(window.port, window.length, sizeof port->io)) {
        return STATUS_INVALID_PARAMETER;
    }
    if (request->outSize < window.length) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (window.length != 0) {
        memcpy(request->system, port->io + window.port, window.length);
    }
    request->information = window.length;
    return STATUS_SUCCESS;
}

static NTSTATUS write_io(SimPort* port, const ZevrsimRequest* request)
{
    ZevrsimIoWindow window;
    /* Follows the same rules as write_memory, with the size of the I/O space as the limit. The
       bytes go straight into the array, without passing through port scripts or the request log. */
    if (!take_input(request, &window, sizeof window) ||
        !window_fits(window.port, window.length, sizeof port->io) ||
        request->inSize - sizeof window < window.length) {
        return STATUS_INVALID_PARAMETER;
    }
    if (window.length != 0) {
        memcpy(port->io + window.port, (const uint8_t*)request->system + sizeof window,
               window.length);
    }
    return STATUS_SUCCESS;
}

/* Must run with the state lock held, since a reset replaces memory that tool requests use.
   Handlers that return no data leave information as the caller set it. */
NTSTATUS zevrsim_control_request(ZevrsimState* state, ZevrsimRequest* request)
{
    switch (request->code) {
    case ZEVRSIM_IOCTL_RESET:
        return reset_all(state);
    case ZEVRSIM_IOCTL_TOOL_CONFIGURE:
        return configure_tool(state, request);
    case ZEVRSIM_IOCTL_TOOL_FAULT:
        return script_fault(state, request);
    case ZEVRSIM_IOCTL_TOOL_CLEAR_FAULTS:
        return clear_faults(state, request);
    case ZEVRSIM_IOCTL_TOOL_STATE:
        return tool_state(state, request);
    case ZEVRSIM_IOCTL_TOOL_READ_MEMORY:
        return read_memory(state, request);
    case ZEVRSIM_IOCTL_TOOL_WRITE_MEMORY:
        return write_memory(state, request);
    case ZEVRSIM_IOCTL_PORT_SCRIPT:
        return add_port_script(&state->port, request);
    case ZEVRSIM_IOCTL_PORT_CLEAR_SCRIPTS:
        sim_port_clear_scripts(&state->port);
        return STATUS_SUCCESS;
    case ZEVRSIM_IOCTL_PORT_STATE:
        return port_state(&state->port, request);
    case ZEVRSIM_IOCTL_PORT_READ_IO:
        return read_io(&state->port, request);
    case ZEVRSIM_IOCTL_PORT_WRITE_IO:
        return write_io(&state->port, request);
    default:
        /* The Win32 caller sees this status as ERROR_INVALID_FUNCTION. */
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}
