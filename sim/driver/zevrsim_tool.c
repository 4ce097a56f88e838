/*
 * zevrsim_tool.c - a simulated tool device: its memory and its pipe requests.
 *
 * Divisions: tool memory (set up on load, on a reset and by the control
 * device's configure request); the pipe requests.
 *
 * Both pipe requests are direct: the 4-byte pipe selector comes in the system
 * buffer, the bytes (to send, or room for the answer) in the output buffer,
 * mapped through the request's MDL.
 */
#include "zevrsim.h"

/* ---- tool memory ---- */

#define POOL_TAG 0x6d69535a /* 'ZSim' */

uint32_t zevrsim_default_memory(uint32_t tool)
{
    return tool == ZEVRSIM_USBQA_0 ? ZEVRSIM_DEFAULT_MEMORY_USBQA_0 : ZEVRSIM_DEFAULT_MEMORY;
}

NTSTATUS zevrsim_tool_setup(ZevrsimTool* tool, uint32_t memorySize, uint32_t addressUnit)
{
    uint8_t* memory = tool->memory;
    if (memorySize != tool->memorySize) {
        memory = NULL;
        if (memorySize != 0) {
            memory = ExAllocatePoolWithTag(NonPagedPool, memorySize, POOL_TAG);
            if (memory == NULL) {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
        }
        if (tool->memory != NULL) {
            ExFreePoolWithTag(tool->memory, POOL_TAG);
        }
    }
    if (memory != NULL) {
        memset(memory, 0, memorySize);
    }
    tool->memory = memory;
    tool->memorySize = memorySize;
    tool->addressUnit = addressUnit;
    sim_tool_init(&tool->model, memory, memorySize, addressUnit);
    return STATUS_SUCCESS;
}

void zevrsim_tool_release(ZevrsimTool* tool)
{
    if (tool->memory != NULL) {
        ExFreePoolWithTag(tool->memory, POOL_TAG);
    }
    tool->memory = NULL;
    tool->memorySize = 0;
}

/* ---- the pipe requests ---- */

#define IOCTL_PIPE_WRITE 0xA4122451u
#define IOCTL_PIPE_READ 0xA412244Eu
#define IOCTL_RESET_TRANSPORT 0xA4122431u

static int read_selector(const ZevrsimRequest* request, uint32_t* selector)
{
    if (request->system == NULL || request->inSize < sizeof *selector) {
        return 0;
    }
    memcpy(selector, request->system, sizeof *selector);
    return 1;
}

/* The output buffer, or null when it is empty. */
static NTSTATUS map_output(const ZevrsimRequest* request, uint8_t** bytes)
{
    *bytes = NULL;
    if (request->outSize == 0) {
        return STATUS_SUCCESS;
    }
    if (request->mdl == NULL) {
        return STATUS_INVALID_PARAMETER;
    }
    *bytes = MmGetSystemAddressForMdlSafe(request->mdl, NormalPagePriority);
    return *bytes != NULL ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

static NTSTATUS pipe_write(SimTool* model, ZevrsimRequest* request)
{
    uint32_t selector;
    uint8_t* bytes;
    uint32_t reported;
    uint32_t error;
    NTSTATUS status;

    if (!read_selector(request, &selector) || selector != SIM_TOOL_WRITE_PIPE) {
        return STATUS_INVALID_PARAMETER;
    }
    status = map_output(request, &bytes);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (!sim_tool_write(model, bytes, request->outSize, &reported, &error)) {
        return zevrsim_status_from_error(error);
    }
    request->information = reported;
    return STATUS_SUCCESS;
}

static NTSTATUS pipe_read(SimTool* model, ZevrsimRequest* request)
{
    uint32_t selector;
    uint8_t* bytes;
    uint32_t delivered;
    uint32_t error;
    NTSTATUS status;

    if (!read_selector(request, &selector)) {
        return STATUS_INVALID_PARAMETER;
    }
    status = map_output(request, &bytes);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    /* The model refuses selectors other than the read and status pipes. */
    if (!sim_tool_read(model, selector, bytes, request->outSize, &delivered, &error)) {
        return zevrsim_status_from_error(error);
    }
    request->information = delivered;
    return STATUS_SUCCESS;
}

static NTSTATUS reset_transport(SimTool* model)
{
    uint32_t error;
    if (!sim_tool_reset_transport(model, &error)) {
        return zevrsim_status_from_error(error);
    }
    return STATUS_SUCCESS;
}

NTSTATUS zevrsim_tool_request(ZevrsimTool* tool, ZevrsimRequest* request)
{
    switch (request->code) {
    case IOCTL_PIPE_WRITE:
        return pipe_write(&tool->model, request);
    case IOCTL_PIPE_READ:
        return pipe_read(&tool->model, request);
    case IOCTL_RESET_TRANSPORT:
        return reset_transport(&tool->model);
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}
