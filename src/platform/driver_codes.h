// driver_codes.h - the I/O control codes and pipe selectors of the tool USB
// drivers and the parallel-port driver.
#ifndef ZEVR_PLATFORM_DRIVER_CODES_H
#define ZEVR_PLATFORM_DRIVER_CODES_H

#include <stdint.h>

namespace zevr {
namespace driver {

// USB tool drivers: device type 0xA412, any access.
constexpr uint32_t kIoctlPipeWrite = 0xA4122451u;       // function 0x914, direct input
constexpr uint32_t kIoctlPipeRead = 0xA412244Eu;        // function 0x913, direct output
constexpr uint32_t kIoctlResetTransport = 0xA4122431u;  // function 0x90C, direct input

// Pipe selectors, passed as the 4-byte input of the pipe requests.
constexpr uint32_t kWritePipe = 0;
constexpr uint32_t kStatusPipe = 7;
constexpr uint32_t kReadPipe = 8;

// Port driver and port access library: device type 0xA410, buffered, any access.
constexpr uint32_t kIoctlPortByte = 0xA4102400u;
constexpr uint32_t kIoctlPortCommand = 0xA4102404u;
constexpr uint32_t kIoctlPortGetSettings = 0xA4102408u;
constexpr uint32_t kIoctlPortSetSettings = 0xA410240Cu;
constexpr uint32_t kIoctlPortGetInfo = 0xA4102410u;
constexpr uint32_t kIoctlPortClaim = 0xA4102414u;

}  // namespace driver
}  // namespace zevr

#endif
