// tool_run.h - zevrlink.exe run by a test: in the background, its standard
// output and error each in a file, and what it printed read back as text or
// as the flat JSON objects it prints one a line.
#ifndef ZEVR_TESTS_WINDOWS_TOOL_RUN_H
#define ZEVR_TESTS_WINDOWS_TOOL_RUN_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// The program given as --zevrlink=PATH on the test's command line (a path of
// the build machine, seen through drive Z:), or "" when none was given.
std::string zevrlink_program();

class ToolRun {
public:
    ToolRun() = default;
    // Ends it if it still runs.
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // Starts PROGRAM ARGUMENTS; "" once it runs, else what went wrong.
    std::string start(const std::string& program, const std::string& arguments);
    // Its exit code once it has ended within the time, else STILL_ACTIVE.
    DWORD wait(DWORD milliseconds);
    // Waits until its standard error holds text; false when it did not in time.
    bool wait_for_error_text(const std::string& text, DWORD milliseconds);
    std::string output() const;
    std::string errors() const;
    DWORD id() const { return process_.dwProcessId; }

private:
    PROCESS_INFORMATION process_ = {};
    std::string outPath_;
    std::string errPath_;
};

// A file's whole contents, as bytes ("" when it cannot be read).
std::string file_text(const std::string& path);

// Runs zevrlink with the arguments to its end (at most a minute); its output.
std::string run_zevrlink(const std::string& arguments, DWORD* exitCode);

// One JSON object without nested objects or arrays: member to value, strings
// without their quotes and escapes undone for \" and \\ only.
using FlatObject = std::map<std::string, std::string>;
FlatObject flat_object(const std::string& text);
// The flat objects inside the array that member key of text holds.
std::vector<FlatObject> objects_in_array(const std::string& text, const std::string& key);

#endif
