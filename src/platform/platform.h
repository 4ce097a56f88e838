// platform.h - the narrow interface between the library and the system below it.
//
// Everything the library asks of the operating system, the USB tool drivers and
// the port driver goes through the functions declared here. There are two
// implementations, chosen when linking:
//   win32/  the real one: translates each call to the Win32 function of the
//           same meaning, nothing more;
//   host/   a simulated kernel for the Linux build and its tests (devices
//           registered by path, fault injection, a record of every call).
// Both keep every contract below; where the system's own behaviour is
// undefined (a null it would write through), both refuse the same way.
//
// Contracts common to every call:
//   - A call that reports failure (false, kInvalidHandle, 0, null) has set the
//     calling thread's last error, which last_error() returns until the next
//     call. Errors are the system's codes; those named with a call are the
//     ones the stand-in sets (the system may set others for the same cause).
//   - A call that succeeds may leave the last error as it was.
//   - Pointers: one that a contract calls optional may be null. Every other
//     pointer is required, and a null one fails the call with 87
//     (ERROR_INVALID_PARAMETER) before the handle is looked at or anything is
//     stored; so does a null buffer with a non-zero length.
//   - Every call may be made from any thread at any time; none uses a pointer
//     it was given after it returns.
//   - Nothing here allocates on behalf of the library after map_shared_region.
//   - An injected fault (stand-in) fails a call with its error before any of
//     the above; a failed close_handle or free_library still lets go.
//
// Divisions: 1. handles and files  2. serial line  3. dynamic libraries
//            4. system facts  5. the shared region and process identity
//            6. call tracing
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

// The port access library's entry "QXW95DevIoControl", as get_port_entry
// returns it: the port driver's requests with no handle (see
// device_io_control): code, input, input size, output, output size,
// returned-byte count; non-zero means success. It removes its own arguments
// (the system-function convention). On the stand-in, a call after the library
// was freed fails with 1.
using PortEntry = int32_t(ZEVR_SYSTEM_CALL*)(uint32_t code, void* input, uint32_t inputSize, void* output,
                                             uint32_t outputSize, uint32_t* returned);

// ---- 1. Handles and files --------------------------------------------------

// CreateFileA: no security attributes, no template, never overlapped. Opens
// the device or file at path (required) and returns its handle, or
// kInvalidHandle on failure: 3 for a null path; 2 when nothing is at path;
// 5 for a COM port that another program holds or that is open already; 32
// when the share modes conflict; 4 when the handle table is full; 87 for a
// disposition outside 1 to 5. May block while the driver opens the device.
Handle create_file(const char* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flagsAndAttributes);
// CloseHandle. Fails with 6 for a handle that is not open. The handle is gone
// afterwards even when the call fails. Does not block.
bool close_handle(Handle handle);
// ReadFile / WriteFile, synchronous; the library uses them on COM ports only.
// done is required and receives the count moved (0 when the call fails). A
// successful count below length is not an error: the line's read or write
// time-out ran out (the stand-in never waits: a read takes what the peer has
// queued, possibly nothing). Fails with 6 for an unknown handle; the stand-in
// fails with 1 on a device that is not a COM port. Blocks for at most the
// line's time-outs (COMMTIMEOUTS).
bool read_file(Handle handle, void* buffer, uint32_t length, uint32_t* done);
bool write_file(Handle handle, const void* buffer, uint32_t length, uint32_t* done);
// DeviceIoControl, synchronous. input and output are optional when their size
// is 0; returned is required and receives the driver's byte count (0 when
// the call fails), which for a read may be below outputSize. Fails with the
// driver's error: 1 for a code the device does not know, 87 for a request
// it refuses; 6 for an unknown handle. Blocks until the driver completes the
// request (a USB driver within its own time-out).
bool device_io_control(Handle handle, uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                       uint32_t* returned);

// ---- 2. Serial line --------------------------------------------------------
//
// Every call here takes a COM port's handle: another open handle fails with 1,
// an unknown one with 6. None of them blocks.

// EscapeCommFunction; function 1 to 9 (SETXOFF ... CLRBREAK), else 87.
bool escape_comm_function(Handle handle, uint32_t function);
// PurgeComm; flags of the four PURGE_ bits (0x0F), else 87.
bool purge_comm(Handle handle, uint32_t flags);
// ClearCommError: stores the line's error flags in *errors and clears them,
// and the queue state in *status; errors and status are optional (what is
// null is not stored).
bool clear_comm_error(Handle handle, uint32_t* errors, ZevrComStat* status);
// Get/SetCommTimeouts: timeouts is required (20 bytes).
bool get_comm_timeouts(Handle handle, ZevrCommTimeouts* timeouts);
bool set_comm_timeouts(Handle handle, const ZevrCommTimeouts* timeouts);
// GetCommProperties: properties is required (64 bytes).
bool get_comm_properties(Handle handle, ZevrCommProp* properties);
// GetCommConfig: config and size are required. *size goes in as the room in
// config and comes back as the size the driver reports. A room below 52 bytes
// fails with 122 and stores 52 in *size.
bool get_comm_config(Handle handle, ZevrCommConfig* config, uint32_t* size);
// SetCommConfig: config is required; a size below 52 fails with 87.
bool set_comm_config(Handle handle, const ZevrCommConfig* config, uint32_t size);

// ---- 3. Dynamic libraries --------------------------------------------------

// LoadLibraryA: file is required (87 when null). Returns the module, or 0 on
// failure (126 when no such library). Blocks while the library loads.
Handle load_library(const char* file);
// GetProcAddress: the entry called name, or null on failure (127 for a name
// the module lacks or a null name, 6 for a module that is not loaded).
PortEntry get_port_entry(Handle module, const char* name);
// FreeLibrary: 6 for a module that is not loaded. The module's count drops
// even when the call fails.
bool free_library(Handle module);

// ---- 4. System facts -------------------------------------------------------

// GetLastError of the calling thread. Never fails, never changes it.
uint32_t last_error();
// GetVersionExA with a 148-byte OSVERSIONINFOA: platform id, major and minor
// version, all three required. False when the query fails.
bool get_version(uint32_t* platformId, uint32_t* major, uint32_t* minor);

// ---- 5. The shared region and process identity -----------------------------

// Maps the one region of size bytes (not 0) called name, shared by every
// process of this user's session that maps that name, creating it zero-filled
// when no process holds it. The library composes the name; the platform
// places it in the session: Win32 as the mapping "Local\name" (plain name on
// systems that predate the session namespaces), the stand-in as a shared
// memory object of this user (stand_in.h). Returns null when the region
// cannot be had (87 for a null name or size 0, 8 or the system's error
// otherwise). May wait while another process maps or unmaps it. The mapping
// stays until unmap_shared_region.
void* map_shared_region(const char* name, size_t size);
// Lets go of the mapping map_shared_region returned; the region ends with its
// last holder. A failure leaves it mapped (and the region alive) and is not
// reported: the library stops using the view either way. The stand-in records
// 87 for a region it did not map.
void unmap_shared_region(void* region, size_t size);

// The calling process: its id and a value that differs between two processes
// that had the same id at different times (its start time; 0 where the system
// cannot tell, which stands for any start time). Never fails.
struct ProcessIdentity {
    uint32_t id;
    uint64_t startTime;
};
ProcessIdentity current_process();
// True while a process with this id runs whose start time has this tag
// (start_tag.h: the digest of the start time that claims carry). A tag of 0
// asks only whether some process with that id runs. A look that fails for
// any reason but "no such process" (above all, access denied) answers true:
// a slot is never taken from a process that may still run. Ids 0 and beyond
// a process id are not running. Does not block.
bool process_alive(uint32_t id, uint32_t startTag);
// Waits about a millisecond (used only while another process finishes
// initialising the shared region).
void yield_briefly();
// A count of milliseconds that only moves forward (wrapping at 2^32), to
// bound that wait by the time it takes rather than by a number of waits.
// Never fails, does not block.
uint32_t milliseconds_now();

// ---- 6. Call tracing ------------------------------------------------------
// Used only while a tracer asks for records; neither changes the last error.

// A monotonic tick count that every process of the system reads alike
// (QueryPerformanceCounter; nanoseconds of CLOCK_MONOTONIC on the stand-in).
uint64_t ticks();
// GetCurrentThreadId.
uint32_t current_thread_id();

}  // namespace platform
}  // namespace zevr

// Every call above that a test platform records, as X(name, faultable): the
// name is the system function's (without its A or Ex), PortEntry a call
// through the port access library's entry. A call that is not faultable is
// recorded only; no fault can be set for it.
// current_process, last_error, yield_briefly and milliseconds_now are neither
// recorded nor failed.
#define ZEVR_PLATFORM_CALLS(X)  \
    X(CreateFile, true)         \
    X(CloseHandle, true)        \
    X(ReadFile, true)           \
    X(WriteFile, true)          \
    X(DeviceIoControl, true)    \
    X(EscapeCommFunction, true) \
    X(PurgeComm, true)          \
    X(ClearCommError, true)     \
    X(GetCommTimeouts, true)    \
    X(SetCommTimeouts, true)    \
    X(GetCommProperties, true)  \
    X(GetCommConfig, true)      \
    X(SetCommConfig, true)      \
    X(LoadLibrary, true)        \
    X(GetProcAddress, true)     \
    X(FreeLibrary, true)        \
    X(GetVersion, true)         \
    X(PortEntry, true)          \
    X(MapSharedRegion, true)    \
    X(UnmapSharedRegion, true)  \
    X(ProcessAlive, true)

#endif  // ZEVR_PLATFORM_H
