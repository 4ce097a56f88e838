// help.cpp - help texts, made from the command table.
#include "help.h"

#include <stdio.h>

namespace cli {

namespace {

// "  -u, --unit N                   text"
std::string option_lines(const std::vector<OptionEntry>& options) {
    std::string out;
    for (const OptionEntry& option : options) {
        // Without a short name, four blanks take the place of "-u, ", which is also four
        // characters, so the long names start in one column.
        std::string left = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
        left += std::string("--") + option.name;
        // A null value marks an option that takes no argument; its left part ends with the long
        // name.
        if (option.value) left += std::string(" ") + option.value;
        char line[256];
        // The left part is padded to 30 characters: "-u, --unit N" has 12 and gets 18 blanks, so
        // the text starts after 33 characters. A longer left part is not cut but pushes the text
        // to the right.
        snprintf(line, sizeof line, "  %-30s %s\n", left.c_str(), option.help);
        out += line;
    }
    return out;
}

}  // namespace

std::string usage_line(const CommandEntry& entry) {
    // An empty synopsis also drops the blank before it, so the line ends right after the command's
    // name. The synopsis is indexed here, so it must not be null.
    return std::string("usage: zevrlink ") + entry.name + (entry.synopsis[0] ? " " : "") +
           entry.synopsis;
}

std::string overview_usage_line() {
    return "usage: zevrlink [OPTIONS] COMMAND [ARGUMENTS]";
}

std::string overview_text() {
    std::string out =
        overview_usage_line() +
        "\n"
        "       zevrlink COMMAND --help\n"
        "       zevrlink --version\n\nCommands:\n";
    for (const CommandEntry& entry : command_table()) {
        char line[256];
        snprintf(line, sizeof line, "  %-9s %s\n", entry.name, entry.summary);
        out += line;
    }
    out += "\nOptions of every command, before or after its name:\n" +
           option_lines(global_options());
    out +=
        "\nConnection names: serial-N (COM N+1), tovusb-N, rixusb-N, kalmusb-N, nepusb-N,\n"
        "tovparallel, parallel-N, wexusb-N. Numbers are decimal or 0x hex.\n"
        "Exit status: 0 done, 1 a library call, file or check failed, 2 wrong command line.\n";
    return out;
}

std::string command_help_text(const CommandEntry& entry) {
    std::string out = usage_line(entry) + "\n\n" + entry.help + "\n";
    // A command without options of its own gets no "Options:" heading, only the section with the
    // global ones.
    if (!entry.options.empty()) out += "\nOptions:\n" + option_lines(entry.options);
    out += "\nOptions of every command:\n" + option_lines(global_options());
    return out;
}

}  // namespace cli
