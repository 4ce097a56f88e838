// open_child.cpp - another program using the library, for the multi-process
// tests.
//
// Loads the library as a DLL is loaded (zevrlink_autoload), registers in its
// own stand-in kernel the devices its opens need, opens every connection name
// given on the command line and reports on stdout one line:
//     opened <result> <error> [<result> <error>]...
// Then it waits for stdin to end and exits without closing anything, so that
// its channels stay behind as those of a program that did not clean up.
// The region comes from ZEVR_SHARED_NAME.
#include <stdio.h>
#include <unistd.h>

#include "device_paths.h"
#include "standin/stand_in.h"
#include "zevrlink.h"

int main(int argc, char** argv) {
    zevr::standin::add_serial_port(zevr_test::kComPath);
    zevr::standin::add_usb_tool(zevr_test::kUsbToolPath, 16);
    zevr::standin::add_port_driver();
    printf("opened");
    for (int i = 1; i < argc; ++i) {
        uint32_t error = 0;
        const int32_t result = ZEVORCommOpen(argv[i], nullptr, &error);
        printf(" %d %u", static_cast<int>(result), static_cast<unsigned>(error));
    }
    printf("\n");
    fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}
