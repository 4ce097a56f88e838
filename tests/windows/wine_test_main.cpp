// wine_test_main.cpp - the Windows test program's entry. Started with
// "--hold-channel NAME" it is instead the second process of the shared-table
// tests, with "--usb-timeout NAME VALUE" that of the USB time-out tests
// (child_process.h).
#include <cstring>

#include <gtest/gtest.h>

#include "child_process.h"
#include "zevr_dll.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kHoldChannelArgument) == 0) {
        return hold_channel_main(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], kUsbTimeoutArgument) == 0) {
        return usb_timeout_main(argv[2], argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!load_zevr_dll()) return 1;
    return RUN_ALL_TESTS();
}
