// command_line.h - the words of the command line sorted into the command,
// the options every command takes, the command's own options and its
// positional arguments. Options, long or short, may come before or after the
// command's name; "--" ends them.
#ifndef ZEVRLINK_CLI_COMMAND_LINE_H
#define ZEVRLINK_CLI_COMMAND_LINE_H

#include <string>
#include <vector>

#include "commands.h"

namespace cli {

struct GlobalFlags {
    bool json = false;
    bool quiet = false;
    bool progress = false;
    bool version = false;
    bool help = false;
};

struct CommandLine {
    const CommandEntry* command = nullptr;  // null when none was named
    GlobalFlags flags;
    std::vector<std::string> args;  // positional arguments
    OptionValues options;           // the command's own ("" for flags)
    std::string error;              // the first thing wrong, or empty
    bool unknownCommand = false;    // the error is a command name nobody knows
};

// words: the arguments after the program's name, in UTF-8. Never throws on a
// wrong command line: the first fault goes to `error`, and the rest is still
// read, so that --json after it counts.
CommandLine parse_command_line(const std::vector<std::string>& words);

}  // namespace cli

#endif
