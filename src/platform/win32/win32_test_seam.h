// win32_test_seam.h - system calls that a test build of the DLL can be told
// to fail.
//
// The Windows tests reach the driver's failures through the test driver, and
// a missing port access library through the real loader, but not the
// system's own refusals: no mapping for the shared region, no look at another
// process, no process times. A test build of the DLL (the CMake target
// ZEVRLINK_test_seam, never installed, never the shipped file) defines
// ZEVR_WIN32_TEST_SEAM and fails the calls that the environment variable
// ZEVR_TEST_FAULTS names, for the whole life of the process:
// "OpenProcess=5,GetProcessTimes=1" fails OpenProcess with error 5 and
// GetProcessTimes with error 1. In every other build ZEVR_SEAM_FAILS is the
// constant false and the calls go straight to the system.
//
// The test build also stalls, as a debugger holds a process, the first time
// the library reaches the crash point (platform/crash_point.h) that
// ZEVR_TEST_STALL names: "region-written:T" sets the event "ZEVR.test.T.stalled"
// there and waits (60 s at most) for the event "ZEVR.test.T.resume", both
// made by whichever side comes first. The shipped DLL has no crash points.
#ifndef ZEVR_WIN32_TEST_SEAM_H
#define ZEVR_WIN32_TEST_SEAM_H

namespace zevr {
namespace platform {
namespace win32 {

enum class SeamCall { CreateFileMapping, MapViewOfFile, OpenProcess, GetProcessTimes, Count };

#if defined(ZEVR_WIN32_TEST_SEAM)
// True when the call is to fail; the last error is then set to its error.
bool seam_fails(SeamCall call);
#define ZEVR_SEAM_FAILS(call) ::zevr::platform::win32::seam_fails(::zevr::platform::win32::SeamCall::call)
#else
#define ZEVR_SEAM_FAILS(call) false
#endif

}  // namespace win32
}  // namespace platform
}  // namespace zevr

#endif  // ZEVR_WIN32_TEST_SEAM_H
