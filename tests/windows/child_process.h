// child_process.h - a second Windows process holding a channel.
//
// The holder is a copy of the test program started with
// "--hold-channel NAME": it loads the DLL, opens NAME, writes the result as a
// decimal line to its standard output and then waits on its standard input,
// keeping the channel, until it is ended or its input is closed.
#ifndef ZEVR_TESTS_WINDOWS_CHILD_PROCESS_H
#define ZEVR_TESTS_WINDOWS_CHILD_PROCESS_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "running_copy.h"

extern const char kHoldChannelArgument[];

// The holder's side.
int hold_channel_main(const char* name);

// "--usb-timeout NAME VALUE": a copy that opens NAME, reads the USB time-out,
// writes VALUE in its place, closes, and prints "READ-RESULT READ-VALUE
// WRITE-RESULT" as one line before it ends.
extern const char kUsbTimeoutArgument[];
int usb_timeout_main(const char* name, const char* value);

// "--hold-channels [--transfer] NAME...": a copy that opens every NAME in turn,
// writes the results as one line of decimal numbers separated by blanks, and
// then holds them, as the single holder does. With --transfer it sends a
// 1 MiB block to the first channel's tool and receives it back, over and
// over, until it is ended.
extern const char kHoldChannelsArgument[];
int hold_channels_main(int argc, char** argv);

// "--open-rounds NAME...": a copy that opens every NAME in turn and writes one
// line: each open's result and error-out value, then 1 when ZEVORCommInfo
// gave the identification (else 0); it keeps what it opened, and does the
// same again for every line on its standard input, until the input ends.
extern const char kOpenRoundsArgument[];
int open_rounds_main(int argc, char** argv);
// One round's line of such a copy, as numbers (none when it wrote nothing
// within milliseconds).
std::vector<int64_t> read_round(RunningCopy& copy, DWORD milliseconds);

// Runs a copy of this program (or program) with the arguments and returns
// what it printed, once it has ended; an empty string when it could not be
// started.
std::string run_copy(const std::string& arguments, const std::string& program = "");

// "--port-route": a copy that opens "tovparallel" (with the port access
// library of its folder "lpthelp", if any, within reach), writes one byte to
// port 0x378 and prints "CHANNEL WRITTEN" as one line before it ends.
extern const char kPortRouteArgument[];
int port_route_main();

// Starts copy with "--hold-channels ARGUMENTS" and returns the channels it
// reports (none when it reports nothing).
std::vector<int32_t> start_holding(RunningCopy& copy, const std::string& arguments);

// The test's side.
class ChannelHolder {
public:
    // Starts the holder and waits for its open's result; an empty string on
    // success, else what went wrong.
    std::string start(const char* name);
    int32_t opened() const { return opened_; }
    DWORD id() const { return copy_.id(); }
    // Ends the holder without letting it close anything, and waits for it.
    bool terminate() { return copy_.terminate(); }
    // Lets go of the process object, so that its id names no process.
    void release() { copy_.release(); }

private:
    RunningCopy copy_;  // closing its input lets a holder still running finish by itself
    int32_t opened_ = 0;
};

#endif
