// command_line.cpp - sorting the words of the command line.
#include "command_line.h"

#include <ctype.h>

#include "nearest_word.h"

namespace cli {

namespace {

// "-1" is a (wrong) number for a positional argument, "-" a name: neither is
// an option.
bool is_option_word(const std::string& word) {
    // The size test lets "--" through as an option word, which run() then handles. The cast is
    // needed because isdigit is undefined for negative values, and a byte of a UTF-8 word can be
    // negative as a plain char.
    return word.size() >= 2 && word[0] == '-' && !isdigit(static_cast<unsigned char>(word[1]));
}

const OptionEntry* find_long(const std::vector<OptionEntry>& options, const std::string& name) {
    for (const OptionEntry& option : options) {
        if (name == option.name()) return &option;
    }
    return nullptr;
}

const OptionEntry* find_short(const std::vector<OptionEntry>& options, char letter) {
    for (const OptionEntry& option : options) {
        // A shortName of 0 means the option has no short form, and the first test skips it.
        if (option.shortName && option.shortName == letter) return &option;
    }
    return nullptr;
}

void set_flag(GlobalFlags& flags, Option flag) {
    if (flag == Option::Json) flags.json = true;
    if (flag == Option::Quiet) flags.quiet = true;
    if (flag == Option::Progress) flags.progress = true;
    if (flag == Option::Version) flags.version = true;
    if (flag == Option::Help) flags.help = true;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& words) : words_(words) {}

    CommandLine run() {
        for (i_ = 0; i_ < words_.size(); ++i_) {
            const std::string& word = words_[i_];
            // Once "--" was seen, each later word is positional, a second "--" included.
            if (optionsEnded_ || !is_option_word(word)) {
                positional(word);
            } else if (word == "--") {
                optionsEnded_ = true;
            } else if (word[1] == '-') {
                long_option(word.substr(2));
            } else {
                short_options(word);
            }
        }
        // This has to wait for the end of the loop, because the command's name may be the last
        // word.
        resolve_early_options();
        if (!line_.command && !commandNamed_ && !line_.flags.help && !line_.flags.version) {
            fail("no command given");
        }
        return line_;
    }

private:
    // An option given before the command's name, checked once it is known.
    struct EarlyOption {
        std::string spelled;  // as given: "--unit" or "-u"
        const OptionEntry* option;
        std::string value;
    };

    void fail(const std::string& message) {
        // The first fault is kept, so later ones that merely follow from it do not hide the cause.
        if (line_.error.empty()) line_.error = message;
    }

    void positional(const std::string& word) {
        if (commandNamed_) {
            line_.args.push_back(word);
            return;
        }
        // "zevrlink help [COMMAND]" is "zevrlink [COMMAND] --help".
        if (word == "help" && !helpWord_) {
            helpWord_ = true;
            line_.flags.help = true;
            return;
        }
        commandNamed_ = true;
        line_.command = find_command(word);
        if (!line_.command && !helpWord_ && line_.error.empty()) {
            std::vector<std::string> names;
            for (const CommandEntry& entry : command_table()) names.push_back(entry.name);
            fail("unknown command '" + word + "'" + did_you_mean(word, names));
            line_.unknownCommand = true;
        }
    }

    // The long options that could be meant here: those of every command, and
    // the command's own (before its name, any command's).
    std::vector<std::string> long_option_names() const {
        std::vector<std::string> names;
        for (const OptionEntry& option : global_options()) names.push_back(option.name());
        for (const CommandEntry& entry : command_table()) {
            if (line_.command && &entry != line_.command) continue;
            for (const OptionEntry& option : entry.options) names.push_back(option.name());
        }
        return names;
    }

    // The option named so: the command's own, or before the command any
    // command's (for whether it takes a value).
    const OptionEntry* command_option(const std::string& name, char letter) const {
        if (line_.command || commandNamed_) {
            if (!line_.command) return nullptr;
            return letter ? find_short(line_.command->options, letter) : find_long(line_.command->options, name);
        }
        for (const CommandEntry& entry : command_table()) {
            const OptionEntry* option = letter ? find_short(entry.options, letter) : find_long(entry.options, name);
            if (option) return option;
        }
        return nullptr;
    }

    // The value of an option that takes one: given inline, or the next word.
    bool take_value(const OptionEntry& option, const std::string& spelled, bool hasInline,
                    const std::string& inlineValue, std::string& value) {
        if (hasInline) {
            value = inlineValue;
            return true;
        }
        if (i_ + 1 >= words_.size()) {
            fail(spelled + " needs a value (" + option.value + ")");
            return false;
        }
        // The next word is taken whatever it looks like, so "--value -1" gives "-1". Moving i_ on
        // here keeps run() from reading that word again.
        value = words_[++i_];
        return true;
    }

    void store(const OptionEntry& option, const std::string& spelled, const std::string& value) {
        if (line_.command) {
            line_.options[option.key] = value;
        } else {
            early_.push_back({spelled, &option, value});
        }
    }

    void long_option(std::string name) {
        std::string inlineValue;
        size_t equals = name.find('=');
        bool hasInline = equals != std::string::npos;
        if (hasInline) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        std::string spelled = "--" + name;
        if (const OptionEntry* global = find_long(global_options(), name)) {
            if (hasInline) {
                fail(spelled + " takes no value");
            } else {
                set_flag(line_.flags, global->key);
            }
            return;
        }
        const OptionEntry* option = command_option(name, 0);
        if (!option) {
            fail("unknown option " + spelled + did_you_mean(name, long_option_names(), "--"));
            return;
        }
        std::string value;
        if (option->value) {
            if (!take_value(*option, spelled, hasInline, inlineValue, value)) return;
        } else if (hasInline) {
            fail(spelled + " takes no value");
            return;
        }
        store(*option, spelled, value);
    }

    // "-jq" is "-j -q"; "-u2" and "-u 2" give --unit the value 2.
    void short_options(const std::string& word) {
        for (size_t k = 1; k < word.size(); ++k) {
            char letter = word[k];
            std::string spelled = std::string("-") + letter;
            if (const OptionEntry* global = find_short(global_options(), letter)) {
                set_flag(line_.flags, global->key);
                continue;
            }
            const OptionEntry* option = command_option(std::string(), letter);
            if (!option) {
                fail("unknown option " + spelled);
                return;
            }
            std::string value;
            if (option->value) {
                bool hasInline = k + 1 < word.size();
                if (take_value(*option, spelled, hasInline, word.substr(k + 1), value)) {
                    store(*option, spelled, value);
                }
                return;
            }
            store(*option, spelled, value);
        }
    }

    // Options before the command's name must be the command's own.
    void resolve_early_options() {
        for (const EarlyOption& early : early_) {
            const OptionEntry* own = line_.command ? find_long(line_.command->options, early.option->name()) : nullptr;
            if (!own) {
                if (line_.command) fail("unknown option " + early.spelled);
                continue;
            }
            line_.options[own->key] = early.value;
        }
    }

    // Held by reference, so the caller's words must outlive run().
    const std::vector<std::string>& words_;
    size_t i_ = 0;
    CommandLine line_;
    std::vector<EarlyOption> early_;
    bool optionsEnded_ = false;
    bool commandNamed_ = false;
    bool helpWord_ = false;
};

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& words) { return Parser(words).run(); }

}  // namespace cli
