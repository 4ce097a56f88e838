// usb_device.cpp - a tool's USB device: the pipe requests of its driver,
// carried out by the tool model.
#include <string.h>

#include "standin/kernel.h"

namespace zevr {
namespace standin {

namespace {

// The 4-byte pipe selector every pipe request takes as its input.
bool read_selector(const void* input, uint32_t inputSize, uint32_t* selector) {
    if (!input || inputSize != 4) return false;
    memcpy(selector, input, 4);
    return true;
}

}  // namespace

bool usb_request(RunningCall& call, Device* device, uint32_t code, void* input, uint32_t inputSize, void* output,
                 uint32_t outputSize, uint32_t* returned) {
    SimTool* tool = device->tool;
    uint32_t selector = 0;
    uint32_t error = 0;
    int ok = 0;
    switch (code) {
    case kIoctlPipeWrite:
        // Direct input: the bytes to send travel in the output buffer.
        if (!read_selector(input, inputSize, &selector) || selector != SIM_TOOL_WRITE_PIPE) {
            return call.fail(kErrorInvalidParameter);
        }
        ok = sim_tool_write(tool, static_cast<const uint8_t*>(output), outputSize, returned, &error);
        // A send's data lands below the offset of its next byte.
        if (tool->dataOffset > device->memoryWritten && tool->dataOffset <= tool->memorySize)
            device->memoryWritten = tool->dataOffset;
        break;
    case kIoctlPipeRead:
        if (!read_selector(input, inputSize, &selector) ||
            (selector != SIM_TOOL_READ_PIPE && selector != SIM_TOOL_STATUS_PIPE)) {
            return call.fail(kErrorInvalidParameter);
        }
        ok = sim_tool_read(tool, selector, static_cast<uint8_t*>(output), outputSize, returned, &error);
        break;
    case kIoctlResetTransport:
        ok = sim_tool_reset_transport(tool, &error);
        *returned = 0;
        break;
    default: return call.fail(kErrorInvalidFunction);
    }
    return ok ? call.succeed() : call.fail(error);
}

}  // namespace standin
}  // namespace zevr
