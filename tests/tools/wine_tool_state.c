/*
 * wine_tool_state.c - the test driver's tool usbqa-0 for the command-line
 * tests under Wine (Windows build only).
 *
 *   wine_tool_state setup    fresh driver state; usbqa-0 gets 16 MiB of
 *                            target memory counted in 2-byte address units
 *   wine_tool_state blocks   the command blocks usbqa-0 took: a line
 *                            "usbqa-0 COUNT", then up to 64 of the newest
 *                            blocks in hex, newest first
 *
 * Exit status 0, or 1 with the reason on stderr.
 */
#include <stdio.h>
#include <string.h>

#include "zevrsim_control.h"

static int failed(const char* what, DWORD error) {
    fprintf(stderr, "wine_tool_state: %s failed with system error %lu\n", what,
            (unsigned long)error);
    return 1;
}

static int setup(HANDLE control) {
    DWORD error = zevrsim_reset(control);
    if (error != 0) return failed("resetting the driver", error);
    error = zevrsim_configure_tool(control, ZEVRSIM_USBQA_0, 16u << 20, 2);
    return error != 0 ? failed("configuring usbqa-0", error) : 0;
}

static int blocks(HANDLE control) {
    static ZevrsimToolState tool; /* large: keep it off the stack */
    uint32_t i, b;
    DWORD error = zevrsim_tool_state(control, ZEVRSIM_USBQA_0, &tool);
    if (error != 0) return failed("reading the state of usbqa-0", error);
    printf("usbqa-0 %lu\n", (unsigned long)tool.blocksReceived);
    for (i = 0; i < tool.blocksLogged && i < ZEVRSIM_BLOCK_LOG; ++i) {
        for (b = 0; b < ZEVRSIM_BLOCK_SIZE; ++b) printf("%02x", tool.recentBlocks[i][b]);
        printf("\n");
    }
    return 0;
}

int main(int argc, char** argv) {
    HANDLE control;
    int status;
    if (argc != 2 || (strcmp(argv[1], "setup") != 0 && strcmp(argv[1], "blocks") != 0)) {
        fprintf(stderr, "usage: wine_tool_state setup|blocks\n");
        return 2;
    }
    control = zevrsim_open();
    if (control == INVALID_HANDLE_VALUE) {
        return failed("opening " ZEVRSIM_CONTROL_PATH " (is the test driver running?)",
                      GetLastError());
    }
    status = strcmp(argv[1], "setup") == 0 ? setup(control) : blocks(control);
    CloseHandle(control);
    return status;
}
