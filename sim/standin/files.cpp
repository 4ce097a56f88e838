// files.cpp - division 1 of platform.h on the stand-in: opening devices by
// path, the handle table, and routing reads, writes and I/O controls to the
// device behind a handle.
#include <string.h>

#include "standin/kernel.h"

namespace zevr {
namespace platform {

using standin::CallScope;
using standin::Device;
using standin::DeviceKind;
using standin::g_kernel;
using standin::HandleSlot;
using standin::RunningCall;

namespace {

// Handle values: multiples of 4 below this, as small as the system's, never
// reused while open.
constexpr Handle kHandleLimit = 0x10000;

HandleSlot* free_slot() {
    for (HandleSlot& slot : g_kernel.handles) {
        if (slot.value == 0) return &slot;
    }
    return nullptr;
}

HandleSlot* slot_of(Handle handle) {
    if (handle == 0) return nullptr;
    for (HandleSlot& slot : g_kernel.handles) {
        if (slot.value == handle) return &slot;
    }
    return nullptr;
}

Handle next_handle_value() {
    for (;;) {
        g_kernel.lastHandle += 4;
        if (g_kernel.lastHandle >= kHandleLimit) g_kernel.lastHandle = 4;
        if (!slot_of(g_kernel.lastHandle)) return g_kernel.lastHandle;
    }
}

bool valid_disposition(uint32_t disposition) { return disposition >= 1 && disposition <= 5; }

Handle refused(RunningCall& call, uint32_t error) {
    call.fail(error);
    return kInvalidHandle;
}

// The pointers platform.h requires. A call refused for a null one stores
// nothing, not even a zero count.
bool transfer_pointers_given(const void* buffer, uint32_t length, const uint32_t* done) {
    return done && (buffer || length == 0);
}

bool request_pointers_given(const void* input, uint32_t inputSize, const void* output, uint32_t outputSize,
                            const uint32_t* returned) {
    return returned && (input || inputSize == 0) && (output || outputSize == 0);
}

// The checks ReadFile and WriteFile share: the line behind the handle, or
// null once the call has failed (bad arguments, bad handle, not a COM port).
standin::SerialLine* serial_line_for_transfer(RunningCall& call, const void* buffer, uint32_t length, uint32_t* done) {
    Device* device = call.device();
    uint32_t error = 0;
    if (!transfer_pointers_given(buffer, length, done)) {
        error = standin::kErrorInvalidParameter;
    } else if (!device) {
        standin::refuse_unknown_handle(call);
        return nullptr;
    } else if (device->kind != DeviceKind::Serial) {
        error = standin::kErrorInvalidFunction;
    }
    if (error == 0) return device->line;
    call.fail(error);
    return nullptr;
}

}  // namespace

Handle create_file(const char* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flagsAndAttributes) {
    CallScope scope(standin::Call::CreateFile, 0, path);
    standin::CallEntry& entry = scope.entry();
    entry.access = access;
    entry.shareMode = shareMode;
    entry.disposition = disposition;
    entry.flagsAndAttributes = flagsAndAttributes;
    return scope.run(kInvalidHandle, [&](RunningCall& call) {
        if (!path) return refused(call, standin::kErrorPathNotFound);
        if (!valid_disposition(disposition)) return refused(call, standin::kErrorInvalidParameter);
        Device* device = standin::find_device(path);
        if (!device) return refused(call, standin::kErrorFileNotFound);
        bool serial = device->kind == DeviceKind::Serial;
        if (serial && device->line->held) return refused(call, standin::kErrorAccessDenied);
        if (device->opens > 0 && (device->exclusive || shareMode == 0)) {
            // A COM port refuses a second opener outright; other devices report
            // the conflict of share modes.
            return refused(call, serial ? standin::kErrorAccessDenied : standin::kErrorSharingViolation);
        }
        HandleSlot* slot = free_slot();
        if (!slot) return refused(call, standin::kErrorTooManyOpenFiles);
        slot->value = next_handle_value();
        slot->device = device;
        ++device->opens;
        ++g_kernel.openHandles;
        if (shareMode == 0) device->exclusive = true;
        call.entry().handle = slot->value;
        call.succeed(slot->value);
        return slot->value;
    });
}

bool close_handle(Handle handle) {
    CallScope scope(standin::Call::CloseHandle, handle, nullptr);
    return scope.run_releasing([&](RunningCall& call) {
        HandleSlot* slot = slot_of(handle);
        if (!slot) return standin::refuse_unknown_handle(call);
        Device* device = slot->device;
        if (--device->opens == 0) device->exclusive = false;
        --g_kernel.openHandles;
        slot->value = 0;
        slot->device = nullptr;
        return call.succeed();
    });
}

bool read_file(Handle handle, void* buffer, uint32_t length, uint32_t* done) {
    CallScope scope(standin::Call::ReadFile, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    standin::record_output(entry, buffer, length);
    entry.countOut = done;
    if (transfer_pointers_given(buffer, length, done)) *done = 0;
    return scope.run(false, [&](RunningCall& call) {
        standin::SerialLine* line = serial_line_for_transfer(call, buffer, length, done);
        if (!line) return false;
        bool ok = standin::serial_read(call, line, buffer, length, done);
        entry.count = *done;
        standin::snapshot(entry.bufferAfter, &entry.bufferAfterSize, buffer, *done);
        return ok;
    });
}

bool write_file(Handle handle, const void* buffer, uint32_t length, uint32_t* done) {
    CallScope scope(standin::Call::WriteFile, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    standin::record_input(entry, buffer, length);
    entry.countOut = done;
    if (transfer_pointers_given(buffer, length, done)) *done = 0;
    return scope.run(false, [&](RunningCall& call) {
        standin::SerialLine* line = serial_line_for_transfer(call, buffer, length, done);
        if (!line) return false;
        bool ok = standin::serial_write(call, line, buffer, length, done);
        entry.count = *done;
        return ok;
    });
}

bool device_io_control(Handle handle, uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                       uint32_t* returned) {
    CallScope scope(standin::Call::DeviceIoControl, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    standin::record_request(entry, code, input, inputSize, output, outputSize, returned);
    const bool given = request_pointers_given(input, inputSize, output, outputSize, returned);
    if (given) *returned = 0;
    return scope.run(false, [&](RunningCall& call) {
        if (!given) return call.fail(standin::kErrorInvalidParameter);
        Device* device = call.device();
        if (!device) return standin::refuse_unknown_handle(call);
        bool ok = false;
        switch (device->kind) {
        case DeviceKind::UsbTool:
            ok = standin::usb_request(call, device, code, input, inputSize, output, outputSize, returned);
            break;
        case DeviceKind::PortDriver: {
            uint32_t error = 0;
            ok = sim_port_request(device->port, code, input, inputSize, output, outputSize, returned, &error) != 0;
            ok = ok ? call.succeed() : call.fail(error);
            break;
        }
        default: ok = call.fail(standin::kErrorInvalidFunction); break;
        }
        entry.count = *returned;
        standin::snapshot(entry.bufferAfter, &entry.bufferAfterSize, output, outputSize);
        return ok;
    });
}

}  // namespace platform
}  // namespace zevr
