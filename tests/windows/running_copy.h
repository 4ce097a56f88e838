// running_copy.h - a second Windows process the tests start and talk to over
// its standard input and output.
#ifndef ZEVR_TESTS_WINDOWS_RUNNING_COPY_H
#define ZEVR_TESTS_WINDOWS_RUNNING_COPY_H

#include <windows.h>

#include <string>

// A running copy of this program, or another, with pipes to its standard
// input and output.
class RunningCopy {
public:
    RunningCopy() = default;
    // Closes its input and waits a little for it to end.
    ~RunningCopy();
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    // An empty string once it runs, else what went wrong. program, when
    // given, is another copy to run (one Wine presents as another version).
    std::string start(const std::string& arguments, const std::string& program = "");
    // The next line it wrote, without the line end; false once its output has
    // ended, or when no whole line came within milliseconds.
    bool read_line(std::string* line, DWORD milliseconds = INFINITE);
    // Writes text and a line end to its input.
    bool write_line(const std::string& text);
    // Ends its input: a copy waiting on it finishes by itself.
    void close_input();
    // Ends it at once, without letting it close anything, and waits for it.
    bool terminate();
    // Waits for it to end: its exit code, or STILL_ACTIVE when it did not.
    DWORD wait(DWORD milliseconds);
    DWORD id() const { return process_.dwProcessId; }
    // Lets go of the process object, so that once ended its id names no process.
    void release();

private:
    bool output_ready(DWORD started, DWORD milliseconds) const;

    PROCESS_INFORMATION process_ = {};
    HANDLE toChild_ = nullptr;    // its standard input
    HANDLE fromChild_ = nullptr;  // its standard output
    std::string pending_;         // read but not yet returned
};

#endif
