// kernel.cpp - the simulated kernel's state, the device registry, the last
// error and the frame of every platform call.
#include "standin/kernel.h"

#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zevr {
namespace standin {

Kernel g_kernel = {{}, 0, {}, 0, {false, false, 0, nullptr}, {2, 6, 1}, 0, 0};
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

thread_local uint32_t t_lastError = 0;
// The calling thread's id, asked of the system once per thread (0 = not yet).
thread_local uint32_t t_threadId = 0;

// A forked child runs on a copy of the forking thread, cached id included.
void forget_thread_id() { t_threadId = 0; }
void watch_forks() { pthread_atfork(nullptr, nullptr, forget_thread_id); }

uint32_t thread_id() {
    if (t_threadId == 0) {
        static pthread_once_t once = PTHREAD_ONCE_INIT;
        pthread_once(&once, watch_forks);
        t_threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return t_threadId;
}

void destroy_device(Device* device) {
    if (device->line) {
        delete[] device->line->fromPeer.bytes;
        delete[] device->line->toPeer.bytes;
        delete device->line;
    }
    delete device->tool;
    delete[] device->memory;
    delete device->port;
    delete device;
}

// Registration happens during set-up, so it may allocate. A device is made
// whole before it is registered, where calls can find it.
Device* new_device(DeviceKind kind, const char* path) {
    Device* device = new Device();
    device->kind = kind;
    copy_path(device->path, sizeof(device->path), path);
    // cppcheck-suppress uninitStructMember ; new Device() value-initialised every member
    return device;
}

// Back to the state registration left it in; memory and models are kept.
void reset_device(Device* device) {
    device->opens = 0;
    device->exclusive = false;
    if (device->line) init_serial_line(device->line);
    if (device->tool) {
        memset(device->memory, 0, device->memoryWritten);
        device->memoryWritten = 0;
        sim_tool_init(device->tool, device->memory, device->memorySize, device->addressUnit);
    }
    if (device->port) sim_port_init(device->port);
}

// The parts of the kernel that both resets forget.
void forget_calls_and_overrides() {
    memset(g_kernel.handles, 0, sizeof(g_kernel.handles));
    g_kernel.lastHandle = 0;
    g_kernel.openHandles = 0;
    g_kernel.unknownHandleCalls = 0;
    g_kernel.version = Version{2, 6, 1};
    reset_faults();
    reset_record();
    reset_identity_overrides();
    disarm_crash_point();  // takes no lock
}

Device* register_device(Device* device) {
    Lock lock;
    if (g_kernel.deviceCount == kMaxDevices) {
        destroy_device(device);
        return nullptr;
    }
    g_kernel.devices[g_kernel.deviceCount++] = device;
    return device;
}

}  // namespace

void set_last_error(uint32_t error) { t_lastError = error; }

void copy_path(char* to, size_t size, const char* from) {
    size_t n = 0;
    if (from) {
        while (n + 1 < size && from[n]) {
            to[n] = from[n];
            ++n;
        }
    }
    memset(to + n, 0, size - n);
}

Device* find_device(const char* path) {
    if (!path) return nullptr;
    for (size_t i = 0; i < g_kernel.deviceCount; ++i) {
        if (strcmp(g_kernel.devices[i]->path, path) == 0) return g_kernel.devices[i];
    }
    return nullptr;
}

bool refuse_unknown_handle(RunningCall& call) {
    ++g_kernel.unknownHandleCalls;
    return call.fail(kErrorInvalidHandle);
}

Device* device_of(platform::Handle handle) {
    if (handle == 0) return nullptr;
    for (const HandleSlot& slot : g_kernel.handles) {
        if (slot.value == handle) return slot.device;
    }
    return nullptr;
}

CallScope::CallScope(Call call, platform::Handle handle, const char* path) {
    CallEntry& entry = call_.entry_;
    memset(&entry, 0, sizeof(entry));
    entry.call = call;
    entry.ok = true;
    entry.thread = thread_id();
    entry.handle = handle;
    call_.device_ = device_of(handle);
    copy_path(entry.path, sizeof(entry.path), path ? path : call_.device_ ? call_.device_->path : nullptr);
}

CallScope::~CallScope() {
    const CallEntry& entry = call_.entry_;
    if (!entry.ok) set_last_error(entry.error);
    file_entry(call_.entry_);
}

bool CallScope::injected(uint32_t* error) {
    CallEntry& entry = call_.entry_;
    if (!fault_fires(entry.call, entry.code, entry.path[0] ? entry.path : nullptr, error)) {
        return false;
    }
    entry.injected = true;
    call_.fail(*error);
    return true;
}

bool RunningCall::fail(uint32_t error) {
    entry_.ok = false;
    entry_.error = error;
    entry_.result = 0;
    return false;
}

bool RunningCall::succeed(uint64_t result) {
    entry_.ok = true;
    entry_.error = 0;
    entry_.result = result;
    return true;
}

void reset() {
    {
        Lock lock;
        for (size_t i = 0; i < g_kernel.deviceCount; ++i) destroy_device(g_kernel.devices[i]);
        delete g_kernel.library.port;
        memset(&g_kernel, 0, sizeof(g_kernel));
        forget_calls_and_overrides();
    }
    set_last_error(0);
}

void reset_state() {
    {
        Lock lock;
        for (size_t i = 0; i < g_kernel.deviceCount; ++i) reset_device(g_kernel.devices[i]);
        PortLibrary& library = g_kernel.library;
        library.loads = 0;
        library.hasEntry = true;
        if (library.port) sim_port_init(library.port);
        forget_calls_and_overrides();
    }
    set_last_error(0);
}

void set_port_library_entry(bool withEntry) {
    Lock lock;
    g_kernel.library.hasEntry = withEntry;
}

SerialLine* add_serial_port(const char* path, uint32_t bufferSize) {
    Device* device = new_device(DeviceKind::Serial, path);
    SerialLine* line = new SerialLine();
    line->fromPeer.bytes = new uint8_t[bufferSize ? bufferSize : 1]();
    line->fromPeer.capacity = bufferSize;
    line->toPeer.bytes = new uint8_t[bufferSize ? bufferSize : 1]();
    line->toPeer.capacity = bufferSize;
    init_serial_line(line);
    device->line = line;
    return register_device(device) ? line : nullptr;
}

SimTool* add_usb_tool(const char* path, uint32_t memorySize, uint32_t addressUnit) {
    Device* device = new_device(DeviceKind::UsbTool, path);
    device->memory = new uint8_t[memorySize ? memorySize : 1]();
    device->tool = new SimTool();
    device->memorySize = memorySize;
    device->addressUnit = addressUnit;
    SimTool* tool = device->tool;
    sim_tool_init(tool, device->memory, memorySize, addressUnit);
    return register_device(device) ? tool : nullptr;
}

void add_reserved_usb(const char* path) { register_device(new_device(DeviceKind::UsbReserved, path)); }

SimPort* add_port_driver(const char* path) {
    Device* device = new_device(DeviceKind::PortDriver, path);
    device->port = new SimPort();
    SimPort* port = device->port;
    sim_port_init(port);
    return register_device(device) ? port : nullptr;
}

void add_lpt(const char* path) { register_device(new_device(DeviceKind::LptFile, path)); }

SimPort* add_port_library(bool withEntry) {
    SimPort* port = new SimPort();
    sim_port_init(port);
    Lock lock;
    delete g_kernel.library.port;
    g_kernel.library = PortLibrary{true, withEntry, 0, port};
    return port;
}

uint32_t open_count(const char* path) {
    Lock lock;
    if (path && strcmp(path, kPortLibraryFile) == 0 && g_kernel.library.present) {
        return g_kernel.library.loads;
    }
    Device* device = find_device(path);
    return device ? device->opens : 0;
}

KernelCounts kernel_counts() {
    Lock lock;
    return KernelCounts{g_kernel.openHandles, g_kernel.library.loads, g_kernel.unknownHandleCalls};
}

const char* handle_device_path(platform::Handle handle) {
    Lock lock;
    Device* device = device_of(handle);
    return device ? device->path : nullptr;
}

}  // namespace standin

namespace platform {

uint32_t last_error() { return standin::t_lastError; }

}  // namespace platform
}  // namespace zevr
