/*
 * demo_tool.c - sets up and reads back the simulated tool of the demo through
 * the control device of the test driver (Windows build only).
 *
 *   zevrlink-demo-tool setup   fresh driver state; usbqa-0 gets 16 MiB of
 *                              target memory counted in 2-byte address units
 *   zevrlink-demo-tool state   what usbqa-0 has seen so far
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
    fprintf(stderr, "zevrlink-demo-tool: %s failed with system error %lu\n", what,
            (unsigned long)error);
    return 1;
}

static int setup(HANDLE control) {
    DWORD error = zevrsim_reset(control);
    if (error != 0) return failed("resetting the driver", error);
    error = zevrsim_configure_tool(control, DEMO_TOOL, DEMO_MEMORY, DEMO_ADDRESS_UNIT);
    if (error != 0) return failed("configuring usbqa-0", error);
    printf("simulated tool usbqa-0: %u MiB of target memory, %u bytes per address\n",
           DEMO_MEMORY >> 20, DEMO_ADDRESS_UNIT);
    return 0;
}

static int state(HANDLE control) {
    static ZevrsimToolState tool; /* large: keep it off the stack */
    DWORD error = zevrsim_tool_state(control, DEMO_TOOL, &tool);
    if (error != 0) return failed("reading the state of usbqa-0", error);
    printf("simulated tool usbqa-0 took %lu command blocks and %lu transport reset%s\n",
           (unsigned long)tool.blocksReceived, (unsigned long)tool.resets,
           tool.resets == 1 ? "" : "s");
    return 0;
}

int main(int argc, char** argv) {
    HANDLE control;
    int status;
    if (argc != 2 || (strcmp(argv[1], "setup") != 0 && strcmp(argv[1], "state") != 0)) {
        fprintf(stderr, "usage: zevrlink-demo-tool setup|state\n");
        return 2;
    }
    control = zevrsim_open();
    if (control == INVALID_HANDLE_VALUE) {
        return failed("opening " ZEVRSIM_CONTROL_PATH " (is the test driver running?)",
                      GetLastError());
    }
    status = strcmp(argv[1], "setup") == 0 ? setup(control) : state(control);
    CloseHandle(control);
    return status;
}
