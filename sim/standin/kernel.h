// kernel.h - the state of the simulated kernel, shared by the stand-in's files
// (sim/standin/).
//
// One lock guards everything here. A platform call opens a CallScope, which
// takes the lock, applies any injected fault, fills a record entry while the
// call runs and, when it ends, files the entry and sets the thread's last
// error if the call failed.
#ifndef ZEVR_SIM_STANDIN_KERNEL_H
#define ZEVR_SIM_STANDIN_KERNEL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "standin/stand_in.h"

namespace zevr {
namespace standin {

enum class DeviceKind : uint8_t { Serial, UsbTool, UsbReserved, PortDriver, LptFile };

constexpr size_t kPathSize = kRecordPathSize;
constexpr size_t kMaxDevices = 64;
constexpr size_t kMaxHandles = 64;

// A byte ring of fixed capacity, made at registration.
struct ByteRing {
    uint8_t* bytes;  // capacity bytes
    uint32_t capacity;
    uint32_t head;   // index of the oldest byte
    uint32_t count;  // bytes held
};

constexpr size_t kLineLogSize = 64;

struct SerialLine {
    ByteRing fromPeer;       // queued for the library's reads
    ByteRing toPeer;         // what the library wrote (newest kept)
    bool held;               // taken by another program
    uint32_t shortCount;     // writes still to be short
    uint32_t shortBytes;     // the most a short write moves
    uint32_t pendingErrors;  // reported and cleared by ClearCommError
    uint32_t escapeLog[kLineLogSize];
    uint32_t escapeCount;  // total; the log keeps the last kLineLogSize
    uint32_t purgeLog[kLineLogSize];
    uint32_t purgeCount;
    ZevrCommTimeouts timeouts;
    ZevrCommConfig config;
    uint32_t reportedConfigSize;
    ZevrCommProp properties;
};

struct Device {
    DeviceKind kind;
    char path[kPathSize];
    uint32_t opens;                    // handles open on it
    bool exclusive;                    // an open with share mode 0 holds it
    SerialLine* line;                  // Serial
    SimTool* tool;                     // UsbTool
    uint8_t* memory;                   // UsbTool: the tool's target memory
    uint32_t memoryWritten;            // UsbTool: memory below this may hold data sent since the last reset
    uint32_t memorySize, addressUnit;  // UsbTool: as registered
    SimPort* port;                     // PortDriver
};

struct HandleSlot {
    platform::Handle value;  // 0 = slot free
    Device* device;
};

struct PortLibrary {
    bool present;
    bool hasEntry;
    uint32_t loads;  // load_library minus free_library
    SimPort* port;
};

struct Version {
    uint32_t platformId, major, minor;
};

struct Kernel {
    Device* devices[kMaxDevices];
    size_t deviceCount;
    HandleSlot handles[kMaxHandles];
    platform::Handle lastHandle;
    PortLibrary library;
    Version version;
    // Counted as calls go, so that audits need no search.
    uint32_t openHandles;
    uint32_t unknownHandleCalls;
};

// The one kernel of this process. Constant-initialised, so it is ready before
// any start-up code of a host program runs.
extern Kernel g_kernel;
extern pthread_mutex_t g_lock;

struct Lock {
    Lock() { pthread_mutex_lock(&g_lock); }
    ~Lock() { pthread_mutex_unlock(&g_lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

void set_last_error(uint32_t error);

// Copies at most size - 1 bytes of text and a terminator.
void copy_path(char* to, size_t size, const char* from);
Device* find_device(const char* path);
Device* device_of(platform::Handle handle);  // null for an unknown handle
class RunningCall;
// Fails a call made on a handle or module that is not open, and counts it.
bool refuse_unknown_handle(RunningCall& call);

// Faults (faults.cpp): true when a fault for this call matches and fires;
// *error then holds its error. path may be null. Cheap when no fault is set.
bool fault_fires(Call call, uint32_t code, const char* path, uint32_t* error);
void reset_faults();

// The record (call_record.cpp).
void file_entry(CallEntry& entry);
void reset_record();
void snapshot(uint8_t* to, uint32_t* taken, const void* from, uint32_t size);
// The buffer a call reads or writes, its size and its bytes before the call.
void record_input(CallEntry& entry, const void* input, uint32_t size);
void record_output(CallEntry& entry, void* output, uint32_t size);
// A device request (device_io_control, the port library's entry): its code,
// both buffers and where its count goes.
void record_request(CallEntry& entry, uint32_t code, const void* input, uint32_t inputSize, void* output,
                    uint32_t outputSize, uint32_t* returned);

// The serial line (serial_line.cpp).
void init_serial_line(SerialLine* line);
bool serial_read(RunningCall& call, SerialLine* line, void* buffer, uint32_t length, uint32_t* done);
bool serial_write(RunningCall& call, SerialLine* line, const void* buffer, uint32_t length, uint32_t* done);

// A request to a USB tool device (usb_device.cpp).
bool usb_request(RunningCall& call, Device* device, uint32_t code, void* input, uint32_t inputSize, void* output,
                 uint32_t outputSize, uint32_t* returned);

// Process identity (process_identity.cpp).
void reset_identity_overrides();

// The work of a platform call, once no injected fault has failed it: the
// device behind the call's handle and the outcome, filed in the record.
class RunningCall {
public:
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    CallEntry& entry() { return entry_; }
    // Device behind the handle of this call, as looked up at the start.
    Device* device() const { return device_; }
    // Marks the call failed with error; returns false for the caller's return.
    bool fail(uint32_t error);
    bool succeed(uint64_t result = 1);

private:
    friend class CallScope;
    // cppcheck-suppress uninitMemberVarPrivate ; CallScope, its one maker, fills both before any use
    RunningCall() = default;

    Device* device_;
    CallEntry entry_;
};

// One platform call in progress: holds the lock and the record entry, files
// the entry when it ends and sets the thread's last error if the call failed.
// The call's work runs only through run (or run_releasing), which apply an
// injected fault first, so no call can leave faults out. A fault matches on
// the entry's code and path as they stand when run begins.
class CallScope {
public:
    CallScope(Call call, platform::Handle handle, const char* path);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // For the arguments, before run.
    CallEntry& entry() { return call_.entry_; }

    // Returns failed at once when a fault fires, else work(RunningCall&).
    template <typename Result, typename Work>
    Result run(Result failed, Work work) {
        uint32_t error = 0;
        if (injected(&error)) return failed;
        return work(call_);
    }

    // For the calls that let go of their object even when they fail, as the
    // system's do (CloseHandle, FreeLibrary): work always runs, and a fault
    // that fired then replaces its outcome.
    template <typename Work>
    bool run_releasing(Work work) {
        uint32_t error = 0;
        bool fired = injected(&error);
        bool ok = work(call_);
        return fired ? call_.fail(error) : ok;
    }

private:
    // True when a fault fires; the call is then failed with its error.
    bool injected(uint32_t* error);

    Lock lock_;
    RunningCall call_;
};

}  // namespace standin
}  // namespace zevr

#endif  // ZEVR_SIM_STANDIN_KERNEL_H
