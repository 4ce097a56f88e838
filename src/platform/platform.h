// platform.h - the narrow interface between the library and the system below it.
//
// Everything the library asks of the operating system, the USB tool drivers and
// the port driver goes through the functions declared here. There are two
// implementations, chosen when linking:
//   win32/  the real one: translates each call to the Win32 function of the
//           same meaning, nothing more;
//   host/   a simulated kernel for the Linux build and its tests (devices
//           registered by path, fault injection, a record of every call).
//
// Contracts common to every call:
//   - A call that reports failure (false, kInvalidHandle, 0) has set the calling
//     thread's last error, which last_error() returns until the next call.
//   - A call that succeeds may leave the last error as it was.
//   - Nothing here allocates on behalf of the library after map_shared_region.
//
// Divisions: 1. handles and files  2. serial line  3. dynamic libraries
//            4. system facts  5. the shared region and process identity
#ifndef ZEVR_PLATFORM_H
#define ZEVR_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "zevrlink.h"

#if defined(_WIN32) && !defined(_WIN64)
#define ZEVR_SYSTEM_CALL __stdcall
#else
#define ZEVR_SYSTEM_CALL
#endif

namespace zevr {
namespace platform {

// An operating-system handle or module handle, as wide as a pointer.
using Handle = uintptr_t;
constexpr Handle kInvalidHandle = ~static_cast<Handle>(0);  // INVALID_HANDLE_VALUE

// The port access library's entry "QXW95DevIoControl": code, input, input
// size, output, output size, returned-byte count; non-zero means success.
// It removes its own arguments (the system-function convention).
using PortEntry = int32_t(ZEVR_SYSTEM_CALL*)(uint32_t code, void* input, uint32_t inputSize,
                                             void* output, uint32_t outputSize,
                                             uint32_t* returned);

// ---- 1. Handles and files --------------------------------------------------

// CreateFileA: no security attributes, no template, never overlapped.
// Returns kInvalidHandle on failure.
Handle create_file(const char* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flagsAndAttributes);
// CloseHandle.
bool close_handle(Handle handle);
// ReadFile / WriteFile, synchronous; *done receives the count moved.
bool read_file(Handle handle, void* buffer, uint32_t length, uint32_t* done);
bool write_file(Handle handle, const void* buffer, uint32_t length, uint32_t* done);
// DeviceIoControl, synchronous; *returned receives the driver's byte count.
bool device_io_control(Handle handle, uint32_t code, void* input, uint32_t inputSize,
                       void* output, uint32_t outputSize, uint32_t* returned);

// ---- 2. Serial line --------------------------------------------------------

bool escape_comm_function(Handle handle, uint32_t function);  // EscapeCommFunction
bool purge_comm(Handle handle, uint32_t flags);                // PurgeComm
// ClearCommError; errors may be null (the flags are then not stored).
bool clear_comm_error(Handle handle, uint32_t* errors, ZevrComStat* status);
bool get_comm_timeouts(Handle handle, ZevrCommTimeouts* timeouts);        // 20 bytes
bool set_comm_timeouts(Handle handle, const ZevrCommTimeouts* timeouts);  // 20 bytes
bool get_comm_properties(Handle handle, ZevrCommProp* properties);        // 64 bytes
// GetCommConfig: *size goes in as the room in config, comes back as the size stored.
bool get_comm_config(Handle handle, ZevrCommConfig* config, uint32_t* size);
bool set_comm_config(Handle handle, const ZevrCommConfig* config, uint32_t size);

// ---- 3. Dynamic libraries --------------------------------------------------

Handle load_library(const char* file);                    // LoadLibraryA; 0 on failure
PortEntry get_port_entry(Handle module, const char* name);  // GetProcAddress; null on failure
bool free_library(Handle module);                          // FreeLibrary

// ---- 4. System facts -------------------------------------------------------

// GetLastError of the calling thread.
uint32_t last_error();
// GetVersionExA with a 148-byte OSVERSIONINFOA; false when the query fails.
bool get_version(uint32_t* platformId, uint32_t* major, uint32_t* minor);

// ---- 5. The shared region and process identity -----------------------------

// Maps the one region shared by every process that has the library loaded,
// creating it zero-filled when no process holds it. Returns null when the
// region cannot be had. The mapping stays until unmap_shared_region.
void* map_shared_region(size_t size);
// Gives up the view. A failure leaves it mapped (and the region alive) and is
// not reported: the library stops using the view either way.
void unmap_shared_region(void* region, size_t size);

// The calling process: its id and a value that differs between two processes
// that had the same id at different times (its start time).
struct ProcessIdentity {
    uint32_t id;
    uint64_t startTime;
};
ProcessIdentity current_process();
// True while the process with this identity runs. A startTime of 0 asks only
// whether some process with that id runs. A look that fails for any reason
// but "no such process" (above all, access denied) answers true: a slot is
// never taken from a process that may still run.
bool process_alive(ProcessIdentity process);
// Waits about a millisecond (used only while another process finishes
// initialising the shared region).
void yield_briefly();

}  // namespace platform
}  // namespace zevr

// Every call above that a test platform records, as X(name, faultable): the name is the system function's (without
// its A or Ex), PortEntry a call through the port access library's entry. A
// call that is not faultable is recorded only; no fault can be set for it.
// current_process, last_error and yield_briefly are neither recorded nor failed.
#define ZEVR_PLATFORM_CALLS(X)     \
    X(CreateFile, true)            \
    X(CloseHandle, true)           \
    X(ReadFile, true)              \
    X(WriteFile, true)             \
    X(DeviceIoControl, true)       \
    X(EscapeCommFunction, true)    \
    X(PurgeComm, true)             \
    X(ClearCommError, true)        \
    X(GetCommTimeouts, true)       \
    X(SetCommTimeouts, true)       \
    X(GetCommProperties, true)     \
    X(GetCommConfig, true)         \
    X(SetCommConfig, true)         \
    X(LoadLibrary, true)           \
    X(GetProcAddress, true)        \
    X(FreeLibrary, true)           \
    X(GetVersion, true)            \
    X(PortEntry, true)             \
    X(MapSharedRegion, true)       \
    X(UnmapSharedRegion, true)     \
    X(ProcessAlive, true)

#endif  // ZEVR_PLATFORM_H
