// Connection names: keyword order, unit numbers read as "%d" reads them, and
// the device paths they format.
#include <gtest/gtest.h>

#include <string>

#include "core/connection_name.h"

using namespace zevr::core;

namespace {

// Feeds connection names to resolve_connection_name and checks the kind, the device path and the
// two port flags it stores in a ConnectionTarget. One table holds names that must resolve, another
// those that must be refused; the platform argument decides whether the port driver is reached by
// device or by library.
struct NameCase {
    const char* name;
    int32_t kind;
    const char* path;
};

TEST(ConnectionName, KeywordsKindsAndPaths) {
    const NameCase cases[] = {
        {"serial-0", kSerial, "COM1"},
        {"serial-8", kSerial, "COM9"},
        {"serial-9", kSerial, "\\\\.\\COM10"},
        {"serial- 3", kSerial, "COM4"},
        {"serial-\t+3x", kSerial, "COM4"},
        {"xserial-3", kSerial, "COM-2"},  // unit read at offset 7: "-3"
        {"serial--5", kSerial, "COM-4"},
        {"tovusb-0", kUsbPipe, "\\\\.\\usbqa-0"},
        {"tovusb-00", kUsbPipe, "\\\\.\\usbqa-0"},
        {"xtovusb-0", kUsbPipe, "\\\\.\\usbqa-0"},  // unit read at offset 7: "-0"
        {"rixusb-0", kUsbPipe, "\\\\.\\usbqa-0"},
        {"kalmusb-12", kUsbPipe, "\\\\.\\usbqb-12"},
        {"nepusb-7", kUsbPipe, "\\\\.\\usbqc-7"},
        {"tovusb--2147483648", kUsbPipe, "\\\\.\\usbqa--2147483648"},
        {"tovparallel", kPortDriver, "\\\\.\\LPTGATE0"},
        {"tovparallel-1", kPortDriver, "\\\\.\\LPTGATE0"},  // tested before "parallel-"
        {"parallel-0", kLptFile, "LPT1"},
        {"parallel-9", kLptFile, "LPT10"},
        {"wexusb-3", kUsbReserved, "\\\\.\\usbqd-3"},
    };
    for (const NameCase& c : cases) {
        ConnectionTarget target;
        ASSERT_TRUE(resolve_connection_name(c.name, kPlatformNt, &target)) << c.name;
        EXPECT_EQ(target.kind, c.kind) << c.name;
        EXPECT_STREQ(target.devicePath, c.path) << c.name;
        EXPECT_EQ(target.claimPort, c.kind == kPortDriver) << c.name;
        EXPECT_FALSE(target.loadPortLibrary) << c.name;
    }
}

TEST(ConnectionName, PortLibraryOnTheOldestPlatform) {
    ConnectionTarget target;
    // The same name yields a library to load instead of a device to open, and the port is then not
    // claimed.
    ASSERT_TRUE(resolve_connection_name("tovparallel", kPlatform9x40, &target));
    EXPECT_STREQ(target.devicePath, "LPTHELP.DLL");
    EXPECT_TRUE(target.loadPortLibrary);
    EXPECT_FALSE(target.claimPort);
}

TEST(ConnectionName, RefusedNames) {
    const char* refused[] = {
        "",
        "COM1",
        "Serial-0",
        "TOVUSB-0",
        "usb-0",
        "serial-",             // no digits
        "serial-x1",           // no digits at the unit offset
        "serial-+",            // a sign alone
        "tovusb-2147483648",   // does not fit 32 bits
        "tovusb--2147483649",  // nor does this
        "serial-2147483647",   // fits, but not once 1 is added
        "parallel-2147483647",
        "tovusb-99999999999999999999",
    };
    for (const char* name : refused) {
        ConnectionTarget target;
        EXPECT_FALSE(resolve_connection_name(name, kPlatformNt, &target)) << name;
    }
}

TEST(ConnectionName, LongestPathFitsItsSlot) {
    ConnectionTarget target;
    ASSERT_TRUE(resolve_connection_name("wexusb--2147483648", kPlatformNt, &target));
    // The 4-character prefix, the 6 of "usbqd-" and the 11 of the lowest unit make 21, plus the
    // terminating zero.
    EXPECT_EQ(std::string(target.devicePath).size() + 1, 22u);
    ASSERT_TRUE(resolve_connection_name("serial--2147483648", kPlatformNt, &target));
    EXPECT_STREQ(target.devicePath, "COM-2147483647");
}

}  // namespace
