// stand_in.h - the test side of the host stand-in platform (sim/standin/).
//
// The stand-in implements platform.h for the Linux build as a small simulated
// kernel: devices registered by path, a handle table, a serial line with a
// scriptable peer, USB tools and the port driver run by the shared simulator
// models, the port access library, fault injection for every call and a
// record of every call. This header is how tests build that world and look
// into it; the library itself never includes it.
//
// Divisions: 1. names and values  2. the world (reset, devices)
//            3. the serial peer  4. system facts  5. faults
//            6. the call record  7. process identity and the shared region
//            8. crash points
//
// Rules:
//   - Set up (register devices, script faults) before the calls under test;
//     a platform call never allocates, so every device is made here.
//   - Every function here takes the stand-in's lock and may be called while
//     other threads use the platform.
//   - Paths are compared byte for byte, case included, as the library formats
//     them: the C string "\\\\.\\COM10" is the path \\.\COM10.
#ifndef ZEVR_SIM_STANDIN_STAND_IN_H
#define ZEVR_SIM_STANDIN_STAND_IN_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/crash_point.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"
#include "sim_port.h"
#include "sim_tool.h"

namespace zevr {
namespace standin {

// ---- 1. Names and values ---------------------------------------------------

// Every platform call, for faults and the record, in the order of the list in
// platform.h.
enum class Call : uint8_t {
#define ZEVR_CALL_ENUMERATOR(name, faultable) name,
    ZEVR_PLATFORM_CALLS(ZEVR_CALL_ENUMERATOR)
#undef ZEVR_CALL_ENUMERATOR
        Count
};
const char* call_name(Call call);  // "none" for Count
bool faultable(Call call);         // false: recorded only, fail() refuses it

// The system error values the stand-in reports.
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;

// The USB tool requests, as the library sends them.
using driver::kIoctlPipeRead;
using driver::kIoctlPipeWrite;
using driver::kIoctlResetTransport;

constexpr const char* kPortDriverPath = "\\\\.\\LPTGATE0";
constexpr const char* kPortLibraryFile = "LPTHELP.DLL";
constexpr const char* kPortEntryName = "QXW95DevIoControl";

// The module handle that load_library gives the port access library.
constexpr platform::Handle kPortLibraryModule = 0x10000000u;

// ---- 2. The world -----------------------------------------------------------

// Forgets every device, open handle and loaded library, every fault, the
// record (which is enabled again), the version (back to NT 6.1), the
// process identity overrides and the armed crash point. The shared-region name is kept.
void reset();

struct SerialLine;  // a COM port and the program at its other end

// A COM port at path. bufferSize bounds both the bytes queued by the peer and
// the bytes kept of what the library wrote (the newest are kept).
SerialLine* add_serial_port(const char* path, uint32_t bufferSize = 65536);
// A USB tool device run by a SimTool with memorySize bytes of target memory
// (owned by the stand-in, zero-filled). IoctlPipeWrite takes the 4-byte
// selector 0 as input and the bytes to send as output; IoctlPipeRead the
// selector 8 (read pipe) or 7 (status pipe); another selector fails with 87;
// IoctlResetTransport takes no buffers; any other code fails with 1.
SimTool* add_usb_tool(const char* path, uint32_t memorySize, uint32_t addressUnit = 1);
// A USB device that opens and closes; every request to it fails with 1.
void add_reserved_usb(const char* path);
// The port driver device; its requests go to the returned model.
SimPort* add_port_driver(const char* path = kPortDriverPath);
// An LPT port opened as a file: open and close only.
void add_lpt(const char* path);
// The port access library file. Without the entry, get_port_entry fails with
// 127. Calls through the entry go to the returned model, its own: a test that
// drives both routes scripts each route's model in the same way.
SimPort* add_port_library(bool withEntry = true);

// Puts the world back as it was registered, in place: every device closed
// and as new (serial lines empty with their default settings, tool models
// cleared and their memory zero-filled, port models as new), the port access
// library unloaded and with its entry. Forgets handles, faults, the record
// (enabled again), the version and the identity overrides, like reset(), but
// keeps the devices and their memory: a fuzz input starts cheaply.
void reset_state();
// The port access library's entry is there or missing from now on.
void set_port_library_entry(bool withEntry);

// Handles open now on the device at path (0 for an unknown path); for the
// port access library, its load count.
uint32_t open_count(const char* path);

// What the kernel counts as calls go, for audits that must stay cheap.
struct KernelCounts {
    uint32_t openHandles;         // handles open, on all devices
    uint32_t libraryLoads;        // loads of the port access library not yet freed
    uint32_t unknownHandleCalls;  // calls on a handle or module that was not open
};
KernelCounts kernel_counts();
// The path of the device behind an open handle (valid until the next reset());
// null for a handle that is not open.
const char* handle_device_path(platform::Handle handle);

// ---- 3. The serial peer -------------------------------------------------------

// The port is taken by another program: opens fail with 5 while held.
void hold_by_other_program(SerialLine* line, bool held);
// Bytes the peer sends; reads return them in order. Returns the count queued
// (less than size when the buffer is full).
size_t peer_send(SerialLine* line, const void* data, size_t size);
size_t peer_queued(SerialLine* line);  // sent by the peer, not read yet
// Every byte the library wrote, oldest first (the newest bufferSize bytes).
std::vector<uint8_t> peer_received(SerialLine* line);
void clear_peer_received(SerialLine* line);
// The next count writes move and report at most bytes bytes each.
void short_writes(SerialLine* line, uint32_t count, uint32_t bytes);
// Line errors to report (ORed into those pending) at the next ClearCommError.
void raise_line_errors(SerialLine* line, uint32_t flags);
// The escape functions and purge flags the line received, oldest first.
std::vector<uint32_t> escapes(SerialLine* line);
std::vector<uint32_t> purges(SerialLine* line);
// The settings in force. GetCommConfig fails with 122 when its room is below
// 52 bytes, else stores the 52 bytes and reports the reported size (52 unless
// set otherwise).
ZevrCommTimeouts line_timeouts(SerialLine* line);
ZevrCommConfig line_config(SerialLine* line);
void set_line_config(SerialLine* line, const ZevrCommConfig& config);
void set_reported_config_size(SerialLine* line, uint32_t size);
ZevrCommProp line_properties(SerialLine* line);
void set_line_properties(SerialLine* line, const ZevrCommProp& properties);

// ---- 4. System facts ----------------------------------------------------------

// What get_version reports (NT 6.1, that is 2, 6, 1, after reset).
void set_version(uint32_t platformId, uint32_t major, uint32_t minor);
// Makes every version query fail with error (a fault that never runs out).
void fail_version(uint32_t error = kErrorInvalidParameter);

// ---- 5. Faults ----------------------------------------------------------------

constexpr uint32_t kAlways = 0xFFFFFFFFu;

// Makes matching calls fail with error: the first skip matches pass, then
// count matches fail (kAlways: all). code, when not 0, matches only requests
// with that I/O control code (DeviceIoControl, PortEntry); path, when given,
// matches only calls on that path (the path opened or loaded, the name looked
// up, or the path of the device behind the handle). A failed call leaves the
// device model alone, except that CloseHandle and FreeLibrary release first.
// Returns the fault's id; -1 when all 32 fault slots are in use or the call is
// not faultable.
int fail(Call call, uint32_t error, uint32_t count = 1, uint32_t skip = 0, uint32_t code = 0,
         const char* path = nullptr);
uint32_t fault_fired(int id);  // calls the fault has failed so far
void clear_faults();

// ---- 6. The call record ---------------------------------------------------------

constexpr size_t kRecordCapacity = 8192;  // a ring: the newest calls are kept
constexpr size_t kSnapshotBytes = 64;
constexpr size_t kRecordPathSize = 40;

// One platform call as it was made. Pointer fields hold the caller's pointers
// as passed (never copies). Unused fields are 0.
struct CallEntry {
    Call call;
    bool ok;                     // the call reported success
    bool injected;               // it failed by an injected fault
    uint32_t error;              // the error it set when it failed
    uint64_t sequence;           // 1 for the first call recorded since reset
    uint32_t thread;             // the calling thread's id
    platform::Handle handle;     // handle or module argument; created_file/load_library: the result
    uint64_t result;             // the value returned (handle, entry address, region, 1/0)
    char path[kRecordPathSize];  // path/file/name argument, else the device's path
    uint32_t code;               // I/O control code; process_alive: the start tag asked about
    const void* input;           // input buffer (write_file: the data; set_*: the record)
    uint32_t inputSize;
    void* output;         // output buffer (read_file: the buffer; get_*: the record)
    uint32_t outputSize;  // get_comm_config: the room passed in
    void* countOut;       // done / returned / errors / size pointer
    uint32_t count;       // the value stored through countOut (or error flags)
    uint32_t access, shareMode, disposition, flagsAndAttributes;  // create_file
    uint32_t escapeFunction;                                      // escape_comm_function
    uint32_t purgeFlags;                                          // purge_comm
    // First bytes of the input and output buffers before the device model ran,
    // and of the output buffer after it; the sizes say how many are valid.
    uint8_t inputBefore[kSnapshotBytes];
    uint32_t inputBeforeSize;
    uint8_t outputBefore[kSnapshotBytes];
    uint32_t outputBeforeSize;
    uint8_t bufferAfter[kSnapshotBytes];
    uint32_t bufferAfterSize;
};

void record_enable(bool on);
void record_clear();
size_t record_count();             // entries held (at most kRecordCapacity)
size_t record_count(Call call);    // entries held of one call
uint64_t record_total();           // calls recorded since the last clear
CallEntry record_entry(size_t i);  // 0 = the oldest held
// Index of the first entry at or after from of that call, or -1.
long record_find(Call call, size_t from = 0);

// ---- 7. Process identity and the shared region -----------------------------------

// current_process() reports this identity instead of the real one, which
// process_alive then finds alive.
void set_process_identity(uint32_t id, uint64_t startTime);
void clear_process_identity();
// process_alive answers alive for this id (and a start time whose tag is
// asked for, unless 0, which stands for any) instead of asking the system. An
// id marked with one start time and asked for with the tag of another is
// left to the system: so a test gives a dead process's id to a live one.
void mark_process_alive(uint32_t id, uint64_t startTime, bool alive);
// The start time of process id as the stand-in reads it (current_process,
// process_alive): 0 when it cannot be read. A killed child nobody has waited
// for yet still has it.
uint64_t process_start_time(uint32_t id);

// The region's name is, in order: the name given here, else the environment
// variable ZEVR_SHARED_NAME, else "/zevr-<the library's name>-<uid>" (the
// library's name is what it gives map_shared_region). Null goes back to the
// environment. Takes effect at the next map_shared_region.
// The region N is the object N in /dev/shm with its lock object "N.lock"; the
// last process to unmap it removes both. A process that maps a region nobody
// holds also removes the pairs of this user's names beginning with "zevr" that
// no process holds (left by processes that ended without unmapping).
void use_shared_name(const char* name);
// The object map_shared_region(regionName, ...) would map now.
std::string shared_name(const char* regionName);
// Removes the named region and its lock object from the system (test clean-up
// once no process maps it).
void remove_shared_objects(const char* name);

// ---- 8. Crash points ---------------------------------------------------------------

// What an armed point does: kill the process with SIGKILL (no exit handlers,
// no unload), or stall it: stop it with SIGSTOP, as a debugger holds a
// process, until whoever watches it sends SIGCONT; it then goes on, the
// point disarmed.
// A third action, Call, runs the function given to set_crash_point_call on
// the thread that reached the point, once, as another thread of the process
// would run while this one is held there.
enum class CrashAction : uint8_t { Kill, Stall, Call };
void set_crash_point_call(void (*call)(void* context), void* context);

// Acts when the library reaches point after letting skip passes through; one
// point is armed at a time. For the processes that a crash test starts and
// watches. Unlike the rest of this header these take no lock: a point may be
// reached inside a platform call.
void arm_crash_point(platform::CrashPoint point, uint32_t skip = 0, CrashAction action = CrashAction::Kill);
void disarm_crash_point();
// The point named "slot-taken", "releasing-slot", "close-released",
// "port-claimed", "transfer-announced", "region-removing", "open-deciding",
// "resetting-tool", "region-claimed", "region-half-written", "region-written"
// or "local-channel-publishing".
bool crash_point_named(const char* name, platform::CrashPoint* point);

}  // namespace standin
}  // namespace zevr

#endif  // ZEVR_SIM_STANDIN_STAND_IN_H
