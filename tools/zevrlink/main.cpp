// main.cpp - zevrlink: see a link to a development tool work, and check one
// in the field. Built on include/zevrlink.h alone, as an integrator's program
// would be.
#include <stdio.h>
#include <string.h>

#include <string>

#include "commands.h"
#include "progress.h"

namespace {

using cli::CommandEntry;

const char* const kGlobalHelp =
    "  --json                         print one JSON object with the result on stdout\n"
    "  --quiet                        no text on stdout and no progress bar; failures still go to "
    "stderr\n"
    "  --progress                     show progress bars even when stderr is not a terminal\n"
    "  --help                         show help\n";

void print_overview(FILE* to) {
    fprintf(to,
            "usage: zevrlink [--json] [--quiet] [--progress] COMMAND [ARGUMENTS]\n"
            "       zevrlink COMMAND --help\n\nCommands:\n");
    for (const CommandEntry& entry : cli::command_table()) {
        fprintf(to, "  %-9s %s\n", entry.name, entry.summary);
    }
    fprintf(to, "\nOptions of every command:\n%s", kGlobalHelp);
    fprintf(to,
            "\nConnection names: serial-N (COM N+1), tovusb-N, rixusb-N, kalmusb-N, nepusb-N,\n"
            "tovparallel, parallel-N, wexusb-N. Numbers are decimal or 0x hex.\n"
            "Exit status: 0 done, 1 a library call, file or check failed, 2 wrong command line.\n");
}

void print_usage_line(FILE* to, const CommandEntry& entry) {
    fprintf(to, "usage: zevrlink %s%s%s\n", entry.name, entry.synopsis[0] ? " " : "",
            entry.synopsis);
}

void print_command_help(const CommandEntry& entry) {
    print_usage_line(stdout, entry);
    printf("\n%s\n", entry.help);
    if (!entry.options.empty()) {
        printf("\nOptions:\n");
        for (const cli::OptionEntry& option : entry.options) {
            std::string left = std::string("--") + option.name;
            if (option.value) left += std::string(" ") + option.value;
            printf("  %-30s %s\n", left.c_str(), option.help);
        }
    }
    printf("\nOptions of every command:\n%s", kGlobalHelp);
}

int usage_error(const CommandEntry* entry, const std::string& message) {
    fflush(stdout);
    if (entry) {
        fprintf(stderr, "zevrlink %s: %s\n", entry->name, message.c_str());
        print_usage_line(stderr, *entry);
        fprintf(stderr, "Run 'zevrlink %s --help' for more.\n", entry->name);
    } else {
        fprintf(stderr, "zevrlink: %s\n", message.c_str());
        print_overview(stderr);
    }
    return cli::kExitUsage;
}

struct GlobalFlags {
    bool json = false;
    bool quiet = false;
    bool progress = false;
    bool help = false;

    // True when word is one of the options every command takes.
    bool take(const std::string& word) {
        if (word == "--json") return json = true;
        if (word == "--quiet") return quiet = true;
        if (word == "--progress") return progress = true;
        if (word == "--help" || word == "-h") return help = true;
        return false;
    }
};

const cli::OptionEntry* find_option(const CommandEntry& entry, const std::string& name) {
    for (const cli::OptionEntry& option : entry.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// Options and positional arguments after the command's name.
void parse_command_line(const CommandEntry& entry, int argc, char** argv, int first,
                        GlobalFlags& flags, cli::Invocation& invocation) {
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            if (!optionsEnded && word == "-h") {
                flags.help = true;
                continue;
            }
            invocation.args.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (flags.take(word)) continue;
        std::string name = word.substr(2);
        std::string value;
        bool inlineValue = false;
        size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            inlineValue = true;
        }
        const cli::OptionEntry* option = find_option(entry, name);
        if (!option) throw cli::UsageError("unknown option --" + name);
        if (option->value && !inlineValue) {
            if (i + 1 >= argc)
                throw cli::UsageError("--" + name + " needs a value (" + option->value + ")");
            value = argv[++i];
        } else if (!option->value && inlineValue) {
            throw cli::UsageError("--" + name + " takes no value");
        }
        invocation.options[name] = value;
    }
}

}  // namespace

int main(int argc, char** argv) {
    GlobalFlags flags;
    int first = 1;
    while (first < argc && flags.take(argv[first])) ++first;
    if (first >= argc) {
        if (flags.help) {
            print_overview(stdout);
            return cli::kExitOk;
        }
        return usage_error(nullptr, "no command given");
    }
    if (strcmp(argv[first], "help") == 0) {
        const CommandEntry* entry = first + 1 < argc ? cli::find_command(argv[first + 1]) : nullptr;
        if (entry) {
            print_command_help(*entry);
        } else {
            print_overview(stdout);
        }
        return cli::kExitOk;
    }
    const CommandEntry* entry = cli::find_command(argv[first]);
    if (!entry) return usage_error(nullptr, std::string("unknown command '") + argv[first] + "'");

    cli::Invocation invocation;
    try {
        parse_command_line(*entry, argc, argv, first + 1, flags, invocation);
        if (flags.help) {
            print_command_help(*entry);
            return cli::kExitOk;
        }
        size_t count = invocation.args.size();
        if (count < entry->minArgs || count > entry->maxArgs) {
            throw cli::UsageError(count < entry->minArgs ? "missing arguments"
                                                         : "too many arguments");
        }
        bool progress = !flags.quiet && (flags.progress || cli::stderr_is_terminal());
        cli::Output out(entry->name, flags.json, flags.quiet, progress);
        invocation.out = &out;
        return out.finish(entry->run(invocation));
    } catch (const cli::UsageError& error) {
        return usage_error(entry, error.what());
    }
}
