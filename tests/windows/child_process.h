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

extern const char kHoldChannelArgument[];

// The holder's side.
int hold_channel_main(const char* name);

// "--usb-timeout NAME VALUE": a copy that opens NAME, reads the USB time-out,
// writes VALUE in its place, closes, and prints "READ-RESULT READ-VALUE
// WRITE-RESULT" as one line before it ends.
extern const char kUsbTimeoutArgument[];
int usb_timeout_main(const char* name, const char* value);

// Runs a copy of this program with the arguments and returns what it printed,
// once it has ended; an empty string when it could not be started.
std::string run_copy(const std::string& arguments);

// The test's side.
class ChannelHolder {
public:
    ChannelHolder() = default;
    ~ChannelHolder();
    ChannelHolder(const ChannelHolder&) = delete;
    ChannelHolder& operator=(const ChannelHolder&) = delete;

    // Starts the holder and waits for its open's result; an empty string on
    // success, else what went wrong.
    std::string start(const char* name);
    int32_t opened() const { return opened_; }
    DWORD id() const { return process_.dwProcessId; }
    // Ends the holder without letting it close anything, and waits for it.
    bool terminate();
    // Lets go of the process object, so that its id names no process.
    void release();

private:
    PROCESS_INFORMATION process_ = {};
    HANDLE toChild_ = nullptr;  // the holder's standard input
    int32_t opened_ = 0;
};

#endif
