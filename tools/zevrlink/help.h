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

}  // namespace cli

#endif
