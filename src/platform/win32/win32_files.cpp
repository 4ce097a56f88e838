// win32_files.cpp - handles, files and the serial line on Win32.
//
// Divisions 1 and 2 of platform.h. Each function is the Win32 call of the same
// name, after refusing the null pointers platform.h does not allow; the
// counts the system hands back go through a DWORD of our own.
#include "platform/win32/win32_native.h"

namespace zevr {
namespace platform {

using win32::native;
using win32::portable;
using win32::refuse_null;

// ---- 1. Handles and files --------------------------------------------------

Handle create_file(const char* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flagsAndAttributes) {
    return portable(CreateFileA(path, access, shareMode, nullptr, disposition, flagsAndAttributes, nullptr));
}

bool close_handle(Handle handle) { return CloseHandle(native(handle)) != FALSE; }

bool read_file(Handle handle, void* buffer, uint32_t length, uint32_t* done) {
    if (!done || (!buffer && length)) return refuse_null();
    DWORD moved = 0;
    BOOL ok = ReadFile(native(handle), buffer, length, &moved, nullptr);
    *done = moved;
    return ok != FALSE;
}

bool write_file(Handle handle, const void* buffer, uint32_t length, uint32_t* done) {
    if (!done || (!buffer && length)) return refuse_null();
    DWORD moved = 0;
    BOOL ok = WriteFile(native(handle), buffer, length, &moved, nullptr);
    *done = moved;
    return ok != FALSE;
}

bool device_io_control(Handle handle, uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                       uint32_t* returned) {
    if (!returned || (!input && inputSize) || (!output && outputSize)) return refuse_null();
    DWORD count = 0;
    BOOL ok = DeviceIoControl(native(handle), code, input, inputSize, output, outputSize, &count, nullptr);
    *returned = count;
    return ok != FALSE;
}

// ---- 2. Serial line --------------------------------------------------------

bool escape_comm_function(Handle handle, uint32_t function) {
    return EscapeCommFunction(native(handle), function) != FALSE;
}

bool purge_comm(Handle handle, uint32_t flags) { return PurgeComm(native(handle), flags) != FALSE; }

bool clear_comm_error(Handle handle, uint32_t* errors, ZevrComStat* status) {
    DWORD flags = 0;
    BOOL ok = ClearCommError(native(handle), errors ? &flags : nullptr, reinterpret_cast<COMSTAT*>(status));
    if (ok && errors) *errors = flags;
    return ok != FALSE;
}

bool get_comm_timeouts(Handle handle, ZevrCommTimeouts* timeouts) {
    if (!timeouts) return refuse_null();
    return GetCommTimeouts(native(handle), reinterpret_cast<COMMTIMEOUTS*>(timeouts)) != FALSE;
}

bool set_comm_timeouts(Handle handle, const ZevrCommTimeouts* timeouts) {
    if (!timeouts) return refuse_null();
    // SetCommTimeouts takes a non-const pointer but only reads the record.
    return SetCommTimeouts(native(handle), reinterpret_cast<COMMTIMEOUTS*>(const_cast<ZevrCommTimeouts*>(timeouts))) !=
           FALSE;
}

bool get_comm_properties(Handle handle, ZevrCommProp* properties) {
    if (!properties) return refuse_null();
    return GetCommProperties(native(handle), reinterpret_cast<COMMPROP*>(properties)) != FALSE;
}

bool get_comm_config(Handle handle, ZevrCommConfig* config, uint32_t* size) {
    if (!config || !size) return refuse_null();
    DWORD room = *size;
    BOOL ok = GetCommConfig(native(handle), reinterpret_cast<COMMCONFIG*>(config), &room);
    *size = room;
    return ok != FALSE;
}

bool set_comm_config(Handle handle, const ZevrCommConfig* config, uint32_t size) {
    if (!config) return refuse_null();
    // Likewise read only, whatever the declaration says.
    return SetCommConfig(native(handle), reinterpret_cast<COMMCONFIG*>(const_cast<ZevrCommConfig*>(config)), size) !=
           FALSE;
}

}  // namespace platform
}  // namespace zevr
