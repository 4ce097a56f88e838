// help.cpp - help texts, made from the command table.
#include "help.h"

#include <ctype.h>
#include <stdio.h>

#include <sstream>

#include "core/connection_keywords.h"

namespace cli {

namespace {

// "  -u, --unit N                   text"
std::string option_lines(const std::vector<OptionEntry>& options) {
    std::string out;
    for (const OptionEntry& option : options) {
        std::string left = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
        left += std::string("--") + option.name();
        if (option.value) left += std::string(" ") + option.value;
        char line[256];
        snprintf(line, sizeof line, "  %-30s %s\n", left.c_str(), option.help);
        out += line;
    }
    return out;
}

// "serial-N (COM N+1)", "tovusb-N", "tovparallel": a keyword as a name uses
// it. The serial names say their port, the one numbering users trip over.
std::string keyword_words(const zevr::core::ConnectionKeyword& keyword) {
    std::string words = keyword.text;
    if (keyword.unit == zevr::core::UnitRule::kNone) return words;
    words += "N";
    if (keyword.kind == zevr::core::kSerial) words += std::string(" (") + keyword.pathPrefix + " N+1)";
    return words;
}

// The keywords of the library's table, in lines of at most 80 columns.
std::string connection_names_text() {
    std::vector<std::string> pieces;
    for (const zevr::core::ConnectionKeyword& keyword : zevr::core::kConnectionKeywords)
        pieces.push_back(keyword_words(keyword) + ",");
    pieces.back().back() = '.';
    pieces.push_back("Numbers are decimal or 0x hex.");
    std::string text = "Connection names:";
    size_t lineStart = 0;
    for (const std::string& piece : pieces) {
        const bool fits = text.size() - lineStart + 1 + piece.size() <= 80;
        text += fits ? " " : "\n";
        if (!fits) lineStart = text.size();
        text += piece;
    }
    return text + "\n";
}

std::vector<std::string> words_of(const char* text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

bool has_lower_case(const std::string& word) {
    for (char c : word) {
        if (islower(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

}  // namespace

std::string missing_arguments(const CommandEntry& entry, size_t given) {
    const std::vector<std::string> words = words_of(entry.synopsis);
    std::vector<std::string> missing;
    for (size_t i = given; i < entry.minArgs && i < words.size(); ++i) {
        if (!has_lower_case(words[i])) {
            missing.push_back(words[i]);
            continue;
        }
        // A word to choose ("write-command BYTES... | write-data BYTES..."):
        // the first of each alternative.
        std::string choices = words[i];
        for (size_t j = i + 1; j + 1 < words.size(); ++j) {
            if (words[j] == "|") choices += ", " + words[j + 1];
        }
        missing.push_back("one of " + choices);
    }
    std::string text = "missing";
    for (size_t i = 0; i < missing.size(); ++i) {
        text += (i == 0 ? " " : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    return text;
}

std::string usage_line(const CommandEntry& entry) {
    return std::string("usage: zevrlink ") + entry.name + (entry.synopsis[0] ? " " : "") + entry.synopsis;
}

std::string overview_usage_line() { return "usage: zevrlink [OPTIONS] COMMAND [ARGUMENTS]"; }

std::string overview_text() {
    std::string out = overview_usage_line() +
                      "\n"
                      "       zevrlink COMMAND --help\n"
                      "       zevrlink --version\n\nCommands:\n";
    for (const CommandEntry& entry : command_table()) {
        char line[256];
        snprintf(line, sizeof line, "  %-9s %s\n", entry.name, entry.summary);
        out += line;
    }
    out += "\nOptions of every command, before or after its name:\n" + option_lines(global_options());
    out += "\n" + connection_names_text();
    out +=
        "Exit status: 0 done, 1 a library call, file or check failed, 2 wrong command line,\n"
        "130 interrupted (Ctrl-C).\n";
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
