/*
 * zevrsim_selftest.c - checks the test fixtures themselves under Wine: the
 * driver zevrsim.sys (installed and running) and the stand-in LPTHELP.DLL.
 *
 * Usage: zevrsim-selftest.exe [LPTHELP.DLL NOENTRY/LPTHELP.DLL]
 * The libraries default to where the build puts them beside this program
 * (..\lpthelp\LPTHELP.DLL and ..\lpthelp\noentry\LPTHELP.DLL). Resets the
 * driver first. At the end it writes a marker into usbqc-0's memory and runs
 * itself with --expect-marker, which checks that another process sees it.
 * Exits 0 when every check passes.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "lpthelp.h"
#include "sim_bytes.h"
#include "sim_tool.h"
#include "zevrsim_control.h"

/* The two pipe codes go through pipe_request, with a 4-byte selector as input. The reset code is
   sent with no buffers at all. */
#define IOCTL_PIPE_WRITE 0xA4122451u
#define IOCTL_PIPE_READ 0xA412244Eu
#define IOCTL_RESET_TRANSPORT 0xA4122431u

static int failures;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            failures++;                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)

/* Its size includes the terminating null, so 15 bytes are written and compared. */
static const char marker[] = "zevrsim-marker";

/* Opens with full sharing, so other handles to the same device may exist. On failure the result is
   INVALID_HANDLE_VALUE and GetLastError holds the reason; otherwise the caller closes the handle. */
static HANDLE open_device(const char* path)
{
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
}

/* A pipe request; returns the Win32 error (0 on success). */
static DWORD pipe_request(HANDLE h, DWORD code, DWORD selector, void* bytes, DWORD length,
                          DWORD* count)
{
    *count = 0xDEADu;
    /* The data travels in the output buffer in both directions, while the input buffer carries
       only the selector. The count starts as 0xDEAD, so a test of the count cannot pass on a value
       left by an earlier call. */
    if (!DeviceIoControl(h, code, &selector, sizeof selector, bytes, length, count, NULL)) {
        return GetLastError();
    }
    return 0;
}

/* Wine wants the output buffer of a direct request writable (error 1784
 * otherwise), so the bytes are sent from a copy, never from a literal. */
static DWORD pipe_write(HANDLE h, const void* bytes, DWORD length, DWORD* reported)
{
    /* Holds one request at a time, and length must not exceed 65536 because nothing here checks
       it. The largest caller sends 65534 bytes. */
    static uint8_t copy[65536];
    memcpy(copy, bytes, length);
    return pipe_request(h, IOCTL_PIPE_WRITE, 0, copy, length, reported);
}

static DWORD pipe_read(HANDLE h, DWORD selector, void* out, DWORD room, DWORD* delivered)
{
    return pipe_request(h, IOCTL_PIPE_READ, selector, out, room, delivered);
}

/* Lays out the 18 bytes as type at 0, sequence at 1, length at 2 to 5, address at 6 to 9 and the
   constant 501 at 10 to 13. The last four bytes stay zero. The address counts in the tool's
   address units, not bytes. */
static void make_block(uint8_t block[18], uint8_t type, uint8_t sequence, uint32_t length,
                       uint32_t address)
{
    memset(block, 0, 18);
    block[0] = type;
    block[1] = sequence;
    put_u32(block + 2, length);
    put_u32(block + 6, address);
    put_u32(block + 10, 501);
}

/* One framed chunk through the pipes: block, data, status. */
static void chunk(HANDLE h, uint8_t type, uint8_t sequence, uint8_t* data, uint32_t length,
                  uint32_t address, uint8_t status[8])
{
    uint8_t block[18];
    DWORD count;
    make_block(block, type, sequence, length, address);
    /* The block has to go first, since it announces the direction, length and address of the data
       that follows. */
    CHECK(pipe_write(h, block, sizeof block, &count) == 0 && count == 18);
    /* Type 1 sends data to the tool; any other type makes this helper read length bytes from it. A
       length of 0 still issues the data request and expects a count of 0. */
    if (type == 1) {
        CHECK(pipe_write(h, data, length, &count) == 0 && count == length);
    } else {
        CHECK(pipe_read(h, SIM_TOOL_READ_PIPE, data, length, &count) == 0 && count == length);
    }
    /* The status is read last, even for a block that the tool refuses, so the caller can look at
       the result code in byte 2. */
    CHECK(pipe_read(h, SIM_TOOL_STATUS_PIPE, status, 8, &count) == 0 && count == 8);
}

static void check_devices(void)
{
    static const char* const paths[] = {
        "\\\\.\\usbqa-0", "\\\\.\\usbqa-1", "\\\\.\\usbqa-2",  "\\\\.\\usbqa-3",
        "\\\\.\\usbqb-0", "\\\\.\\usbqc-0", "\\\\.\\usbqd-0",  "\\\\.\\usbqd-1",
        "\\\\.\\usbqd-2", "\\\\.\\usbqd-3", "\\\\.\\LPTGATE0", ZEVRSIM_CONTROL_PATH,
    };
    unsigned i;
    HANDLE h;
    for (i = 0; i < sizeof paths / sizeof paths[0]; i++) {
        h = open_device(paths[i]);
        CHECK(h != INVALID_HANDLE_VALUE);
        if (h == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "  %s: error %lu\n", paths[i], (unsigned long)GetLastError());
        } else {
            CloseHandle(h);
        }
    }
    h = open_device("\\\\.\\usbqa-4");
    CHECK(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND);
}

/* Send and receive through usbqa-0 with the demo's memory: 16 MiB, unit 2. */
static void check_round_trip(HANDLE control)
{
    /* The three buffers are static because together they take almost 192 KiB, a lot for a stack. */
    static uint8_t data[65534];
    static uint8_t back[65534];
    static uint8_t seen[65534];
    /* Addresses count units of 2 bytes: (16777216 - 65534) / 2 = 8355841. The chunk then starts at
       byte 16711682 and ends exactly at 16777216, the end of memory. */
    const uint32_t address = (16u * 1024u * 1024u - sizeof data) / 2u; /* the last chunk */
    HANDLE tool = open_device("\\\\.\\usbqa-0");
    ZevrsimToolState state;
    uint8_t status[8];
    unsigned i;

    /* Configuring also gives the tool a fresh model, which is why the block counts checked below
       can be exact. */
    CHECK(zevrsim_configure_tool(control, ZEVRSIM_USBQA_0, 16u * 1024u * 1024u, 2) == 0);
    for (i = 0; i < sizeof data; i++) {
        /* The pattern runs 3, 10, 17 and so on, and repeats only after 256 bytes, so data shifted
           by a few bytes would not compare equal. */
        data[i] = (uint8_t)(i * 7u + 3u);
    }
    chunk(tool, 1, 0xC1, data, sizeof data, address, status);
    /* The status echoes the type and sequence of the block, then gives the result in byte 2 and
       the moved length in bytes 4 to 7. */
    CHECK(status[0] == 1 && status[1] == 0xC1 && status[2] == SIM_TOOL_OK &&
          get_u32(status + 4) == sizeof data);
    /* The control device takes byte offsets, so the unit address is doubled. Reading this way
       checks the stored bytes without relying on the tool's own receive path. */
    CHECK(zevrsim_read_memory(control, ZEVRSIM_USBQA_0, address * 2u, seen, sizeof seen) == 0);
    CHECK(memcmp(seen, data, sizeof data) == 0);

    chunk(tool, 0, 0xC2, back, sizeof back, address, status);
    CHECK(status[0] == 0 && status[1] == 0xC2 && status[2] == SIM_TOOL_OK);
    CHECK(memcmp(back, data, sizeof data) == 0);

    /* One unit past the end: refused, nothing moved. */
    chunk(tool, 1, 0xC3, data, 0, address + sizeof data / 2u + 1u, status);
    /* The address was 8355841 + 32767 + 1 = 8388609, one above the 8388608 units in 16 MiB, so it
       is refused although the length is 0. */
    CHECK(status[2] == SIM_TOOL_BAD_ADDRESS);

    CHECK(zevrsim_tool_state(control, ZEVRSIM_USBQA_0, &state) == 0);
    CHECK(state.memorySize == 16u * 1024u * 1024u && state.addressUnit == 2);
    /* The refused block counts and is logged like the two good ones, and no block may be left
       waiting for data. */
    CHECK(state.blocksReceived == 3 && state.blocksLogged == 3 && state.blockPending == 0);
    /* The log runs from newest to oldest, so index 0 is the refused 0xC3 and index 2 the first
       send, 0xC1. */
    CHECK(state.recentBlocks[0][1] == 0xC3 && state.recentBlocks[2][1] == 0xC1);

    /* Memory written through the control device is what a receive delivers. */
    CHECK(zevrsim_write_memory(control, ZEVRSIM_USBQA_0, 0x2000, data, 20000) == 0);
    /* Unit address 0x1000 times 2 is byte offset 0x2000, where the control device has just
       written. */
    chunk(tool, 0, 0xC4, back, 20000, 0x1000, status);
    CHECK(memcmp(back, data, 20000) == 0);
    CloseHandle(tool);
}

static void check_raw_and_reset(HANDLE control)
{
    HANDLE tool = open_device("\\\\.\\usbqa-1");
    uint8_t out[16];
    DWORD count;
    ZevrsimToolState state;

    /* Five bytes do not make an 18-byte block; such raw data is expected back unchanged from the
       read pipe, with a count of 5 although there is room for 16. */
    CHECK(pipe_write(tool, "hello", 5, &count) == 0 && count == 5);
    CHECK(pipe_read(tool, SIM_TOOL_READ_PIPE, out, sizeof out, &count) == 0 && count == 5 &&
          memcmp(out, "hello", 5) == 0);
    /* An empty write must succeed and report 0 bytes. */
    CHECK(pipe_write(tool, "", 0, &count) == 0 && count == 0);
    CHECK(DeviceIoControl(tool, IOCTL_RESET_TRANSPORT, NULL, 0, NULL, 0, &count, NULL));
    CHECK(zevrsim_tool_state(control, ZEVRSIM_USBQA_0 + 1, &state) == 0);
    /* Exactly one reset is expected because main resets the driver before these checks. The
       transport reset must leave the memory size alone. */
    CHECK(state.resets == 1 && state.memorySize == ZEVRSIM_DEFAULT_MEMORY);
    /* Wrong selectors and codes. */
    CHECK(pipe_request(tool, IOCTL_PIPE_WRITE, 8, out, 4, &count) == ERROR_INVALID_PARAMETER);
    CHECK(pipe_read(tool, 3, out, 4, &count) == ERROR_INVALID_PARAMETER);
    CHECK(pipe_request(tool, 0xA4122455u, 0, out, 4, &count) == ERROR_INVALID_FUNCTION);
    CloseHandle(tool);

    /* The usbqd devices open, but pipe and reset requests on them are refused as invalid
       functions. */
    tool = open_device("\\\\.\\usbqd-0");
    CHECK(pipe_write(tool, "x", 1, &count) == ERROR_INVALID_FUNCTION);
    CHECK(!DeviceIoControl(tool, IOCTL_RESET_TRANSPORT, NULL, 0, NULL, 0, &count, NULL) &&
          GetLastError() == ERROR_INVALID_FUNCTION);
    CloseHandle(tool);
}

/* Every scripted error must come back from GetLastError as itself. */
static void check_errors(HANDLE control)
{
    static const DWORD errors[] = {1,   2,    5,    6,    8,  21, 23, 31,  87,   121,  122,
                                   995, 1117, 1167, 1450, 13, 50, 55, 170, 1784, 2404, 65535};
    HANDLE tool = open_device("\\\\.\\usbqb-0");
    uint8_t buffer[8];
    DWORD count;
    unsigned i;

    for (i = 0; i < sizeof errors / sizeof errors[0]; i++) {
        DWORD got;
        CHECK(zevrsim_fail(control, ZEVRSIM_USBQB_0, ZEVRSIM_OP_WRITE, 1, errors[i]) == 0);
        got = pipe_write(tool, "abc", 3, &count);
        CHECK(got == errors[i]);
        if (got != errors[i]) {
            fprintf(stderr, "  error %lu came back as %lu\n", (unsigned long)errors[i],
                    (unsigned long)got);
        }
        CHECK(pipe_write(tool, "abc", 3, &count) == 0);
    }
    CHECK(zevrsim_fail(control, ZEVRSIM_USBQB_0, ZEVRSIM_OP_WRITE, 1, 0) == 0);
    CHECK(pipe_write(tool, "abc", 3, &count) == ERROR_GEN_FAILURE);

    CHECK(zevrsim_fail(control, ZEVRSIM_USBQB_0, ZEVRSIM_OP_READ, 1, 121) == 0);
    CHECK(pipe_read(tool, SIM_TOOL_READ_PIPE, buffer, 8, &count) == 121);
    CHECK(zevrsim_fail(control, ZEVRSIM_USBQB_0, ZEVRSIM_OP_STATUS, 2, 1167) == 0);
    CHECK(pipe_read(tool, SIM_TOOL_STATUS_PIPE, buffer, 8, &count) == 1167);
    CHECK(pipe_read(tool, SIM_TOOL_STATUS_PIPE, buffer, 8, &count) == 1167);
    CHECK(pipe_read(tool, SIM_TOOL_STATUS_PIPE, buffer, 8, &count) == 0 && count == 8);
    CHECK(zevrsim_fail(control, ZEVRSIM_USBQB_0, ZEVRSIM_OP_RESET, ZEVRSIM_ALWAYS, 5) == 0);
    CHECK(!DeviceIoControl(tool, IOCTL_RESET_TRANSPORT, NULL, 0, NULL, 0, &count, NULL) &&
          GetLastError() == 5);
    CHECK(zevrsim_clear_faults(control, ZEVRSIM_USBQB_0) == 0);
    CHECK(DeviceIoControl(tool, IOCTL_RESET_TRANSPORT, NULL, 0, NULL, 0, &count, NULL));

    /* Short counts. */
    {
        uint8_t block[18];
        make_block(block, 2, 0xC5, 0, 0);
        CHECK(zevrsim_short(control, ZEVRSIM_USBQB_0, ZEVRSIM_OP_WRITE, 1, 5) == 0);
        CHECK(pipe_write(tool, block, sizeof block, &count) == 0 && count == 5);
        CHECK(zevrsim_short(control, ZEVRSIM_USBQB_0, ZEVRSIM_OP_STATUS, 1, 3) == 0);
        memset(buffer, 0xEE, sizeof buffer);
        CHECK(pipe_read(tool, SIM_TOOL_STATUS_PIPE, buffer, 8, &count) == 0 && count == 3);
        CHECK(buffer[0] == 2 && buffer[1] == 0xC5 && buffer[3] == 0xEE);
    }
    CloseHandle(tool);

    /* Bad control records. */
    CHECK(zevrsim_configure_tool(control, ZEVRSIM_TOOLS, 4096, 1) == ERROR_INVALID_PARAMETER);
    CHECK(zevrsim_configure_tool(control, 0, ZEVRSIM_MAX_MEMORY + 1u, 1) ==
          ERROR_INVALID_PARAMETER);
    CHECK(zevrsim_configure_tool(control, 0, 4096, 0) == ERROR_INVALID_PARAMETER);
    CHECK(zevrsim_read_memory(control, ZEVRSIM_USBQB_0, ZEVRSIM_DEFAULT_MEMORY - 2u, buffer, 4) ==
          ERROR_INVALID_PARAMETER);
    CHECK(zevrsim_fail(control, ZEVRSIM_USBQB_0, ZEVRSIM_OPS, 1, 5) == ERROR_INVALID_PARAMETER);
}

/* Sends one buffer as both input and output, so the answer replaces the request in place. A
   success must return the full size, and a shorter answer counts as a failed check here even
   though 0 is returned. */
static DWORD port_request(HANDLE port, DWORD code, void* buffer, DWORD size)
{
    DWORD returned = 0;
    if (!DeviceIoControl(port, code, buffer, size, buffer, size, &returned, NULL)) {
        return GetLastError();
    }
    CHECK(returned == size);
    return 0;
}

/* The record holds the direction at 0, a status at 2 to 5, the port address low byte first at 8
   and 9 (0x378 gives 78 03) and the data at 10. The status starts as 0xFFFFFFFF, so a 0 afterwards
   proves that the driver wrote it. */
static void make_byte_record(uint8_t record[12], uint8_t direction, uint16_t portAddress,
                             uint8_t data)
{
    memset(record, 0, 12);
    record[0] = direction;
    put_u32(record + 2, 0xFFFFFFFFu);
    record[8] = (uint8_t)portAddress;
    record[9] = (uint8_t)(portAddress >> 8);
    record[10] = data;
}

static void check_port(HANDLE control)
{
    HANDLE port = open_device("\\\\.\\LPTGATE0");
    ZevrsimPortState state;
    uint8_t record[12];
    uint8_t command[10];
    uint8_t info[36];
    uint8_t settings[25];
    uint8_t io = 0;
    DWORD count;

    CHECK(DeviceIoControl(port, SIM_PORT_CLAIM, NULL, 0, NULL, 0, &count, NULL));

    make_byte_record(record, 1, 0x378, 0x41);
    CHECK(port_request(port, SIM_PORT_BYTE, record, sizeof record) == 0);
    CHECK(get_u32(record + 2) == 0);
    CHECK(zevrsim_read_io(control, 0x378, &io, 1) == 0 && io == 0x41);

    io = 0x34;
    CHECK(zevrsim_write_io(control, 0x379, &io, 1) == 0);
    make_byte_record(record, 0, 0x379, 0);
    CHECK(port_request(port, SIM_PORT_BYTE, record, sizeof record) == 0);
    CHECK(get_u32(record + 2) == 0 && record[10] == 0x34);

    memset(info, 0xFF, sizeof info);
    CHECK(port_request(port, SIM_PORT_GET_INFO, info, sizeof info) == 0);
    CHECK(get_u32(info) == 0 && memcmp(info + 4, "SIMPORT", 7) == 0);

    memset(settings, 0x5A, sizeof settings);
    put_u32(settings, 0xFFFFFFFFu);
    CHECK(port_request(port, SIM_PORT_SET_SETTINGS, settings, sizeof settings) == 0);
    memset(settings, 0, sizeof settings);
    put_u32(settings, 0xFFFFFFFFu);
    CHECK(port_request(port, SIM_PORT_GET_SETTINGS, settings, sizeof settings) == 0);
    CHECK(get_u32(settings) == 0 && settings[4] == 0x5A && settings[24] == 0x5A);

    /* Command buffers: passing, a scripted status, a scripted failure. */
    memset(command, 0x11, sizeof command);
    CHECK(port_request(port, SIM_PORT_COMMAND, command, sizeof command) == 0);
    CHECK(get_u32(command + 2) == 0 && command[9] == 0x11);
    CHECK(zevrsim_port_status(control, SIM_PORT_COMMAND, 0, 1, 7) == 0);
    CHECK(port_request(port, SIM_PORT_COMMAND, command, sizeof command) == 0);
    CHECK(get_u32(command + 2) == 7);
    CHECK(zevrsim_port_fail(control, SIM_PORT_COMMAND, 0, 1, 31) == 0);
    CHECK(port_request(port, SIM_PORT_COMMAND, command, sizeof command) == 31);
    CHECK(zevrsim_port_leave_status(control, SIM_PORT_BYTE, 1, 1) == 0);
    make_byte_record(record, 1, 0x378, 0x42);
    CHECK(port_request(port, SIM_PORT_BYTE, record, sizeof record) == 0 &&
          get_u32(record + 2) == 0);
    make_byte_record(record, 1, 0x378, 0x42);
    CHECK(port_request(port, SIM_PORT_BYTE, record, sizeof record) == 0 &&
          get_u32(record + 2) == 0xFFFFFFFFu);
    CHECK(port_request(port, 0xA4102418u, record, sizeof record) == ERROR_INVALID_FUNCTION);
    CHECK(port_request(port, SIM_PORT_BYTE, record, 11) == ERROR_INVALID_PARAMETER);

    CHECK(zevrsim_fail_claim(control, 5) == 0);
    CHECK(!DeviceIoControl(port, SIM_PORT_CLAIM, NULL, 0, NULL, 0, &count, NULL) &&
          GetLastError() == 5);
    CHECK(zevrsim_port_state(control, &state) == 0);
    CHECK(state.claims == 1 && state.logged >= 2);
    CHECK(state.log[0].code == SIM_PORT_CLAIM && state.log[0].inputSize == 0);
    CHECK(state.log[3].code == SIM_PORT_BYTE && state.log[3].input[10] == 0x42);
    CHECK(zevrsim_port_clear_scripts(control) == 0);
    CHECK(DeviceIoControl(port, SIM_PORT_CLAIM, NULL, 0, NULL, 0, &count, NULL));
    CloseHandle(port);
}

static void check_reset(HANDLE control)
{
    ZevrsimToolState tool;
    ZevrsimPortState port;
    /* Leaves a fault armed on purpose, so that the reset has something to remove besides the
       memory size and block counts from the round trip. */
    CHECK(zevrsim_fail(control, ZEVRSIM_USBQA_0, ZEVRSIM_OP_WRITE, 3, 5) == 0);
    CHECK(zevrsim_reset(control) == 0);
    CHECK(zevrsim_tool_state(control, ZEVRSIM_USBQA_0, &tool) == 0);
    CHECK(tool.memorySize == ZEVRSIM_DEFAULT_MEMORY_USBQA_0 && tool.addressUnit == 1);
    CHECK(tool.blocksReceived == 0 && tool.faults[ZEVRSIM_OP_WRITE].failCount == 0);
    CHECK(zevrsim_port_state(control, &port) == 0 && port.requests == 0 && port.claims == 0);
}

static void check_lpthelp(const char* path, const char* noentryPath)
{
    HMODULE dll = LoadLibraryA(path);
    LptHelpEntry entry;
    SimPortAccessFn access;
    SimPortAddScriptFn addScript;
    SimPortRecentFn recent;
    SimPortScript script;
    uint8_t record[12];
    uint32_t returned = 0;

    CHECK(dll != NULL);
    if (dll == NULL) {
        fprintf(stderr, "  %s: error %lu\n", path, (unsigned long)GetLastError());
        return;
    }
    /* The library runs inside this process and keeps its own port state, so nothing here touches
       the driver. The other three exports let the test script and inspect that state. */
    entry = (LptHelpEntry)(void*)GetProcAddress(dll, LPTHELP_ENTRY_NAME);
    access = (SimPortAccessFn)(void*)GetProcAddress(dll, "SimPortAccess");
    addScript = (SimPortAddScriptFn)(void*)GetProcAddress(dll, "SimPortAddScript");
    recent = (SimPortRecentFn)(void*)GetProcAddress(dll, "SimPortRecent");
    CHECK(entry && access && addScript && recent);
    if (entry && access && addScript && recent) {
        make_byte_record(record, 1, 0x378, 0x41);
        CHECK(entry(SIM_PORT_BYTE, record, 12, record, 12, &returned) && returned == 12);
        CHECK(get_u32(record + 2) == 0 && access()->io[0x378] == 0x41);
        memset(&script, 0, sizeof script);
        script.code = SIM_PORT_BYTE;
        script.count = 1;
        script.failError = 6;
        CHECK(addScript(&script));
        /* Clearing the last error first makes sure that the 6 was set by this call. */
        SetLastError(0);
        CHECK(!entry(SIM_PORT_BYTE, record, 12, record, 12, &returned) && GetLastError() == 6);
        CHECK(recent(0) != NULL && recent(0)->code == SIM_PORT_BYTE);
        CHECK(entry(SIM_PORT_CLAIM, NULL, 0, NULL, 0, &returned) && access()->claims == 1);
    }
    FreeLibrary(dll);

    dll = LoadLibraryA(noentryPath);
    CHECK(dll != NULL);
    if (dll != NULL) {
        /* This variant must load normally and lack only the entry point, so that a missing export
           can be told apart from a missing file. */
        CHECK(GetProcAddress(dll, LPTHELP_ENTRY_NAME) == NULL);
        FreeLibrary(dll);
    }
}

/* The path of a file relative to this program's folder. */
static void beside_program(char* path, DWORD size, const char* relative)
{
    DWORD n = GetModuleFileNameA(NULL, path, size);
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') {
        n--;
    }
    path[n] = '\0';
    strncat(path, relative, size - n - 1);
}

/* Another process must see what this one left in the driver. */
static int check_marker(HANDLE control)
{
    char seen[sizeof marker];
    return zevrsim_read_memory(control, ZEVRSIM_USBQC_0, 100, seen, sizeof seen) == 0 &&
           memcmp(seen, marker, sizeof marker) == 0;
}

static void check_other_process(HANDLE control)
{
    char self[MAX_PATH] = "";
    char command[MAX_PATH + 32];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    BOOL started;
    DWORD code = 1;

    CHECK(zevrsim_write_memory(control, ZEVRSIM_USBQC_0, 100, marker, sizeof marker) == 0);
    CHECK(GetModuleFileNameA(NULL, self, sizeof self) != 0);
    snprintf(command, sizeof command, "\"%s\" --expect-marker", self);
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    started = CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
    CHECK(started);
    if (!started) {
        return; /* no process to wait for */
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CHECK(code == 0);
}

int main(int argc, char** argv)
{
    char lpthelp[MAX_PATH];
    char noentry[MAX_PATH];
    HANDLE control;

    /* The child only looks for the marker and leaves. It must branch off before the reset below,
       which would erase the marker, and before the tests, which would start yet another child. */
    if (argc == 2 && strcmp(argv[1], "--expect-marker") == 0) {
        control = zevrsim_open();
        return control != INVALID_HANDLE_VALUE && check_marker(control) ? 0 : 1;
    }
    if (argc == 3) {
        snprintf(lpthelp, sizeof lpthelp, "%s", argv[1]);
        snprintf(noentry, sizeof noentry, "%s", argv[2]);
    } else {
        beside_program(lpthelp, sizeof lpthelp, "..\\lpthelp\\LPTHELP.DLL");
        beside_program(noentry, sizeof noentry, "..\\lpthelp\\noentry\\LPTHELP.DLL");
    }

    check_devices();
    control = zevrsim_open();
    if (control == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "the control device does not open: is zevrsim running?\n");
        return 1;
    }
    /* Later checks compare exact counters and default sizes, so whatever an earlier run left must
       go first. */
    CHECK(zevrsim_reset(control) == 0);
    check_round_trip(control);
    check_raw_and_reset(control);
    check_errors(control);
    check_port(control);
    /* Comes after the tool and port checks because it needs their leftovers to wipe, and before
       the marker is written because it would wipe that as well. */
    check_reset(control);
    check_lpthelp(lpthelp, noentry);
    check_other_process(control);
    CloseHandle(control);

    if (failures != 0) {
        fprintf(stderr, "zevrsim-selftest: %d check(s) failed\n", failures);
        return 1;
    }
    printf("zevrsim-selftest: all checks passed\n");
    return 0;
}
