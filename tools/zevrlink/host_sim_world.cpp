// host_sim_world.cpp - the devices the host build of zevrlink finds: the
// simulated tools, the port driver and two COM ports, registered with the
// stand-in platform before main runs. Linked into the host program only; the
// Windows program finds the real (or the test driver's) devices.
//
// A tool's memory lives in this process, so by default what one run sends is
// gone at the next. With ZEVR_SIM_MEMORY_DIR set to a directory, each tool's
// memory is a file there instead, shared by every run, as a real tool's
// memory outlives the programs that talk to it.
//
// With ZEVR_SIM_BLOCK_LOG naming a file, the program writes there at exit
// what each tool saw: one line per tool, "PATH BLOCKS" (the command blocks
// taken), then that many of the newest blocks as hex lines, at most 64,
// newest first; so a test can check the blocks of a whole transfer.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "standin/stand_in.h"

namespace {

namespace standin = zevr::standin;

struct ToolDevice {
    const char* path;
    const char* file;  // under ZEVR_SIM_MEMORY_DIR
    uint32_t memorySize;
    uint32_t addressUnit;
};

const ToolDevice kTools[] = {
    {"\\\\.\\usbqa-0", "usbqa-0.mem", 16u << 20, 2},
    {"\\\\.\\usbqb-0", "usbqb-0.mem", 1u << 20, 1},
    {"\\\\.\\usbqc-0", "usbqc-0.mem", 1u << 20, 1},
};

SimTool* g_tools[sizeof kTools / sizeof kTools[0]];

void write_block_log() {
    const char* path = getenv("ZEVR_SIM_BLOCK_LOG");
    FILE* log = path && path[0] ? fopen(path, "w") : nullptr;
    if (!log) return;
    for (size_t t = 0; t < sizeof kTools / sizeof kTools[0]; ++t) {
        const SimTool* tool = g_tools[t];
        if (!tool) continue;
        fprintf(log, "%s %u\n", kTools[t].path, tool->blocksReceived);
        const uint8_t* block;
        for (uint32_t i = 0; (block = sim_tool_recent_block(tool, i)) != nullptr; ++i) {
            for (int b = 0; b < 18; ++b) fprintf(log, "%02x", block[b]);
            fputc('\n', log);
        }
    }
    fclose(log);
}

// Memory mapped from dir/file, or null (the tool then keeps its own).
uint8_t* map_memory_file(const char* dir, const char* file, uint32_t size) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, file);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        fprintf(stderr, "zevrlink: cannot use %s as tool memory; it lasts this run only\n", path);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

__attribute__((constructor)) void register_simulated_world() {
    // Nobody looks at the call record here; it would only cost time.
    standin::record_enable(false);
    const char* dir = getenv("ZEVR_SIM_MEMORY_DIR");
    for (size_t t = 0; t < sizeof kTools / sizeof kTools[0]; ++t) {
        const ToolDevice& device = kTools[t];
        SimTool* tool = standin::add_usb_tool(device.path, device.memorySize, device.addressUnit);
        g_tools[t] = tool;
        uint8_t* memory = tool && dir && dir[0] ? map_memory_file(dir, device.file, device.memorySize) : nullptr;
        // A fresh model over the shared memory; nothing has used the tool yet.
        if (memory) sim_tool_init(tool, memory, device.memorySize, device.addressUnit);
    }
    standin::add_reserved_usb("\\\\.\\usbqd-0");
    standin::add_port_driver();
    standin::add_serial_port("COM1");
    standin::add_serial_port("COM2");
    atexit(write_block_log);
}

}  // namespace
