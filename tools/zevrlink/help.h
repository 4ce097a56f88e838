// help.h - the overview, each command's help and its usage line.
#ifndef ZEVRLINK_CLI_HELP_H
#define ZEVRLINK_CLI_HELP_H

#include <string>

#include "commands.h"

namespace cli {

std::string overview_text();
std::string command_help_text(const CommandEntry& entry);
// "usage: zevrlink send NAME ADDRESS FILE [--unit N]"
std::string usage_line(const CommandEntry& entry);
// The overview's first line, for a command line that names no known command.
std::string overview_usage_line();
// "missing ADDRESS and FILE": the arguments the synopsis names after the
// first `given`, up to the command's least number.
std::string missing_arguments(const CommandEntry& entry, size_t given);

}  // namespace cli

#endif
