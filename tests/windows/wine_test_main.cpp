// wine_test_main.cpp - the Windows test program's entry. Started with
// "--hold-channel NAME" it is instead the second process of the shared-table
// tests, with "--usb-timeout NAME VALUE" that of the USB time-out tests, with
// "--hold-channels ..." that of the killed-holder tests, with "--port-route"
// that of the port route tests, with "--open-rounds ..." that of the tests of
// a process that cannot use the shared table (child_process.h), and
// with "--churn-worker ..." one of the concurrency test (churn_worker.h).
#include <cstring>

#include <gtest/gtest.h>

#include "child_process.h"
#include "churn_worker.h"
#include "zevr_dll.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kHoldChannelArgument) == 0) {
        return hold_channel_main(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], kUsbTimeoutArgument) == 0) {
        return usb_timeout_main(argv[2], argv[3]);
    }
    if (argc >= 2 && std::strcmp(argv[1], kHoldChannelsArgument) == 0) {
        return hold_channels_main(argc, argv);
    }
    if (argc == 2 && std::strcmp(argv[1], kPortRouteArgument) == 0) {
        return port_route_main();
    }
    if (argc >= 2 && std::strcmp(argv[1], kOpenRoundsArgument) == 0) {
        return open_rounds_main(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], kChurnWorkerArgument) == 0) {
        return churn_worker_main(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!load_zevr_dll()) return 1;
    return RUN_ALL_TESTS();
}
