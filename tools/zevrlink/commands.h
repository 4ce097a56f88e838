// commands.h - the subcommands: their command lines, help and entry points.
#ifndef ZEVRLINK_CLI_COMMANDS_H
#define ZEVRLINK_CLI_COMMANDS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "option_keys.h"

namespace cli {

struct OptionEntry {
    Option key;
    const char* value;  // the value's placeholder, or null for a flag
    const char* help;
    char shortName = 0;  // the one-letter form after "-", or 0 for none

    const char* name() const { return option_name(key); }  // without the leading "--"
};

struct CommandEntry {
    const char* name;
    const char* synopsis;  // arguments after the name
    const char* summary;   // one line for the overview
    const char* help;      // paragraphs for --help
    size_t minArgs;
    size_t maxArgs;
    std::vector<OptionEntry> options;
    int (*run)(Invocation&);
    bool loadsLibrary = true;  // false for a command that only reads the shared region
};

const std::vector<CommandEntry>& command_table();
const CommandEntry* find_command(const std::string& name);
// The options every command takes (--json, --quiet, ...), flags all.
const std::vector<OptionEntry>& global_options();

// The library's identification text, printable; false (reported) when the
// call fails.
bool library_identification(Output& out, std::string* text);

int run_info(Invocation&);
int run_probe(Invocation&);
int run_send(Invocation&);
int run_receive(Invocation&);
int run_raw(Invocation&);
int run_control(Invocation&);
int run_reset(Invocation&);
int run_config(Invocation&);
int run_bench(Invocation&);
int run_status(Invocation&);
int run_trace(Invocation&);
int run_timeline(Invocation&);

}  // namespace cli

#endif
