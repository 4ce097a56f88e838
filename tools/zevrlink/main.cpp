// main.cpp - zevrlink: see a link to a development tool work, and check one
// in the field. Built on include/zevrlink.h alone, as an integrator's program
// would be.
#include <stdio.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "help.h"
#include "library.h"
#include "platform_text.h"
#include "progress.h"
#include "utf8.h"

namespace {

using cli::CommandEntry;
using cli::CommandLine;
using cli::Json;

// The reason and the usage on stderr; with --json also one error object. A
// command name nobody knows gets one line, with the one it likely meant.
int usage_error(const CommandLine& line, const std::string& rawMessage) {
    fflush(stdout);
    const std::string message = cli::escape_controls(rawMessage);
    const CommandEntry* entry = line.command;
    std::string prefix = entry ? std::string("zevrlink ") + entry->name : "zevrlink";
    std::string text = prefix + ": " + message;
    if (entry) {
        text += "\n" + cli::usage_line(*entry) + "\nRun 'zevrlink " + entry->name + " --help' for more.\n";
    } else if (line.unknownCommand) {
        text += "; 'zevrlink --help' lists the commands\n";
    } else {
        text += "\n" + cli::overview_text();
    }
    cli::write_text(stderr, text);
    if (line.flags.json) {
        Json error = Json::object();
        error.set("message", Json::string(message));
        error.set("usage", Json::string(entry ? cli::usage_line(*entry) : cli::overview_usage_line()));
        Json result = Json::object();
        result.set("command", entry ? Json::string(entry->name) : Json::null())
            .set("ok", Json::boolean(false))
            .set("error", error);
        cli::write_text(stdout, result.text() + "\n");
    }
    fflush(stdout);
    return cli::kExitUsage;
}

// The tool's own version always; the library's identification when it
// loads, else why it does not (and status 1).
int show_version(const CommandLine& line) {
    cli::Output out("version", line.flags.json, line.flags.quiet, false);
    out.say("zevrlink %s", ZEVR_TOOL_VERSION);
    out.result().set("tool", Json::string("zevrlink")).set("version", Json::string(ZEVR_TOOL_VERSION));
    std::string reason;
    if (!cli::load_library(&reason)) {
        out.result().set("identification", Json::null());
        return out.finish(out.fail(reason));
    }
    std::string text;
    if (!cli::library_identification(out, &text)) return out.finish(cli::kExitFailed);
    out.say("%s", text.c_str());
    out.result().set("identification", Json::string(text));
    return out.finish(cli::kExitOk);
}

// The help text; under --json as the "help" member of one object.
int show_help(const CommandLine& line) {
    const CommandEntry* entry = line.command;
    std::string text = entry ? cli::command_help_text(*entry) : cli::overview_text();
    if (line.flags.json) {
        Json result = Json::object();
        result.set("command", entry ? Json::string(entry->name) : Json::null())
            .set("ok", Json::boolean(true))
            .set("help", Json::string(text));
        text = result.text() + "\n";
    }
    cli::write_text(stdout, text);
    fflush(stdout);
    return cli::kExitOk;
}

// One command, start to end. A failure of any kind inside it still ends in
// its report (and its JSON object).
int run_command(const CommandLine& line) {
    const CommandEntry& entry = *line.command;
    bool progress = !line.flags.quiet && (line.flags.progress || cli::stderr_is_terminal());
    cli::Output out(entry.name, line.flags.json, line.flags.quiet, progress);
    cli::Invocation invocation;
    invocation.args = line.args;
    invocation.options = line.options;
    invocation.out = &out;
    int status;
    std::string reason;
    if (entry.loadsLibrary && !cli::load_library(&reason)) return out.finish(out.fail(reason));
    try {
        status = entry.run(invocation);
    } catch (const cli::UsageError& error) {
        return usage_error(line, error.what());
    } catch (const std::bad_alloc&) {
        status = out.fail("out of memory");
    } catch (const std::length_error&) {
        status = out.fail("out of memory: more than this program can hold");
    } catch (const std::exception& error) {
        status = out.fail(std::string("stopped: ") + error.what());
    }
    return out.finish(status);
}

int run(int argc, char** argv) {
    CommandLine line = cli::parse_command_line(cli::command_line_words(argc, argv));
    if (!line.error.empty()) return usage_error(line, line.error);
    if (line.flags.version) return show_version(line);
    if (line.flags.help) return show_help(line);
    size_t count = line.args.size();
    const CommandEntry& entry = *line.command;
    if (count < entry.minArgs) return usage_error(line, cli::missing_arguments(entry, count));
    if (count > entry.maxArgs) {
        return usage_error(line, "too many arguments, from '" + line.args[entry.maxArgs] + "' on");
    }
    return run_command(line);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever escapes a command (the command line itself too large to hold,
    // say) still ends in words and status 1, never in an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "zevrlink: out of memory\n");
    } catch (const std::length_error&) {
        fprintf(stderr, "zevrlink: out of memory: more than this program can hold\n");
    } catch (const std::exception& error) {
        fprintf(stderr, "zevrlink: stopped: %s\n", error.what());
    } catch (...) {
        fprintf(stderr, "zevrlink: stopped by an unexpected error\n");
    }
    return cli::kExitFailed;
}
