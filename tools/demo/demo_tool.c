/*
 * demo_tool.c - sets up and reads back the simulated tool of the demo through
 * the control device of the test driver (Windows build only).
 *
 *   zevrlink-demo-tool setup   fresh driver state; usbqa-0 gets 16 MiB of
 *                              target memory counted in 2-byte address units
 *   zevrlink-demo-tool state   what usbqa-0 has seen so far
 *   zevrlink-demo-tool blocks  the command blocks usbqa-0 took: a line
 *                              "usbqa-0 COUNT", then up to 64 of the newest
 *                              blocks in hex, newest first (for the tests)
 *
 * Exit status 0, or 1 with the reason on stderr.
 */
#include <stdio.h>
#include <string.h>

#include "zevrsim_control.h"

#define DEMO_TOOL ZEVRSIM_USBQA_0
#define DEMO_MEMORY (16u * 1024u * 1024u)
#define DEMO_ADDRESS_UNIT 2u

static int failed(const char* what, DWORD error) {
    fprintf(stderr, "zevrlink-demo-tool: %s failed with system error %lu\n", what, (unsigned long)error);
    return 1;
}

static int setup(HANDLE control) {
    DWORD error = zevrsim_reset(control);
    if (error != 0) return failed("resetting the driver", error);
    error = zevrsim_configure_tool(control, DEMO_TOOL, DEMO_MEMORY, DEMO_ADDRESS_UNIT);
    if (error != 0) return failed("configuring usbqa-0", error);
    printf("simulated tool usbqa-0: %u MiB of target memory, %u bytes per address\n", DEMO_MEMORY >> 20,
           DEMO_ADDRESS_UNIT);
    return 0;
}

static int state(HANDLE control) {
    static ZevrsimToolState tool; /* large: keep it off the stack */
    DWORD error = zevrsim_tool_state(control, DEMO_TOOL, &tool);
    if (error != 0) return failed("reading the state of usbqa-0", error);
    printf("simulated tool usbqa-0 took %lu command blocks and %lu transport reset%s\n",
           (unsigned long)tool.blocksReceived, (unsigned long)tool.resets, tool.resets == 1 ? "" : "s");
    return 0;
}

static int blocks(HANDLE control) {
    static ZevrsimToolState tool; /* large: keep it off the stack */
    uint32_t i, b;
    DWORD error = zevrsim_tool_state(control, DEMO_TOOL, &tool);
    if (error != 0) return failed("reading the state of usbqa-0", error);
    printf("usbqa-0 %lu\n", (unsigned long)tool.blocksReceived);
    for (i = 0; i < tool.blocksLogged && i < ZEVRSIM_BLOCK_LOG; ++i) {
        for (b = 0; b < ZEVRSIM_BLOCK_SIZE; ++b) printf("%02x", tool.recentBlocks[i][b]);
        printf("\n");
    }
    return 0;
}

static const struct {
    const char* name;
    int (*run)(HANDLE control);
} commands[] = {{"setup", setup}, {"state", state}, {"blocks", blocks}};

int main(int argc, char** argv) {
    HANDLE control;
    int status;
    size_t i;
    for (i = 0; argc == 2 && i < sizeof commands / sizeof commands[0]; ++i) {
        if (strcmp(argv[1], commands[i].name) == 0) break;
    }
    if (argc != 2 || i == sizeof commands / sizeof commands[0]) {
        fprintf(stderr, "usage: zevrlink-demo-tool setup|state|blocks\n");
        return 2;
    }
    control = zevrsim_open();
    if (control == INVALID_HANDLE_VALUE) {
        return failed("opening " ZEVRSIM_CONTROL_PATH " (is the test driver running?)", GetLastError());
    }
    status = commands[i].run(control);
    CloseHandle(control);
    return status;
}
