// output.h - what a command says: text on stdout, failures in words on
// stderr, and with --json one result object on stdout at the end.
#ifndef ZEVRLINK_CLI_OUTPUT_H
#define ZEVRLINK_CLI_OUTPUT_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "json.h"

namespace cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;         // a library call, a file or a check failed
constexpr int kExitUsage = 2;          // the command line was wrong
constexpr int kExitInterrupted = 130;  // Ctrl-C (or a signal to end) stopped it, as a shell counts SIGINT

class Output {
public:
    Output(const std::string& command, bool json, bool quiet, bool progress);

    bool json() const { return json_; }
    bool quiet() const { return quiet_; }
    // Progress bars go to stderr: when it is a terminal, or when forced.
    bool progress() const { return progress_; }

    // A line of text on stdout (nothing with --json or --quiet). Callers pass
    // text from outside (names, paths) through escape_controls.
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The text goes to stderr from now on: stdout carries a transfer's data.
    void say_on_stderr() { textStream_ = stderr; }
    // The command's JSON result object ("command" and "ok" are added at the end).
    Json& result() { return result_; }

    // Failure messages are made printable here (escape_controls): pass them
    // as they came, names and system texts unescaped.
    //
    // A library call that failed: its result code in words and, when the
    // error-out value is set, the system error value with its text (or the
    // channel number, for a missing pointer). Returns kExitFailed.
    int fail_call(const std::string& call, int32_t result, uint32_t errorOut);
    // A port-driver call that answered a positive value instead of success:
    // the driver's status or a system error value, which cannot be told apart.
    int fail_port(const std::string& call, int32_t value);
    // Any other failure, in words. Returns kExitFailed.
    int fail(const std::string& message);
    // More on the failure just reported: a line under it ("  held by ...",
    // printable already), and a member of its JSON error object.
    void detail_line(const std::string& line);
    void error_member(const std::string& key, const Json& value);
    // The command stopped at a Ctrl-C: what it did, and status 130; its JSON
    // has "interrupted": true.
    int fail_interrupted(const std::string& message);

    // For a command that printed its results as JSON lines of its own: no
    // closing object after them, unless it failed.
    void end_without_result() { withoutResult_ = true; }

    // Prints the JSON object when asked for; returns status.
    int finish(int status);

private:
    void error_line(const std::string& text);
    void set_error(const Json& error);

    std::string command_;
    bool json_;
    bool quiet_;
    bool progress_;
    FILE* textStream_ = stdout;
    Json result_ = Json::object();
    Json error_ = Json::object();
    bool failed_ = false;
    bool withoutResult_ = false;
};

// "01 c1 ff", lower-case hex bytes separated by blanks.
std::string hex_bytes(const uint8_t* bytes, size_t count);
// "0x00001000".
std::string hex32(uint32_t value);

}  // namespace cli

#endif
