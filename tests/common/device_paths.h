// device_paths.h - the paths of the simulated devices the host tests register,
// beside the connection names that open them.
#ifndef ZEVR_TESTS_DEVICE_PATHS_H
#define ZEVR_TESTS_DEVICE_PATHS_H

#include <string>

namespace zevr_test {

constexpr const char* kComPath = "COM1";                      // serial-0
constexpr const char* kLptPath = "LPT1";                      // parallel-0
constexpr const char* kUsbToolPath = "\\\\.\\usbqa-0";        // tovusb-0, rixusb-0
constexpr const char* kSecondUsbToolPath = "\\\\.\\usbqb-0";  // kalmusb-0
constexpr const char* kReservedUsbPath = "\\\\.\\usbqd-0";    // wexusb-0

// The tool behind tovusb-<unit> and rixusb-<unit>.
inline std::string usb_tool_path(int unit) { return "\\\\.\\usbqa-" + std::to_string(unit); }

}  // namespace zevr_test

#endif
