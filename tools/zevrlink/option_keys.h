// option_keys.h - every option of the command line, as a key the compiler
// checks: the command table declares its options by these keys and the
// commands read their values by them. X(key, name): name is the long form
// without the leading "--".
#ifndef ZEVRLINK_CLI_OPTION_KEYS_H
#define ZEVRLINK_CLI_OPTION_KEYS_H

#include <string.h>

#include <map>
#include <string>

namespace cli {

#define ZEVR_CLI_OPTIONS(X)                           \
    /* every command's flags */                       \
    X(Json, "json")                                   \
    X(Quiet, "quiet")                                 \
    X(Progress, "progress")                           \
    X(Version, "version")                             \
    X(Help, "help")                                   \
    /* the commands' own */                           \
    X(Units, "units")                                 \
    X(Unit, "unit")                                   \
    X(Port, "port")                                   \
    X(Request, "request")                             \
    X(Value, "value")                                 \
    X(ReplyLength, "reply-length")                    \
    X(UsbTimeout, "usb-timeout")                      \
    X(ReadInterval, "read-interval")                  \
    X(ReadTotalMultiplier, "read-total-multiplier")   \
    X(ReadTotalConstant, "read-total-constant")       \
    X(WriteTotalMultiplier, "write-total-multiplier") \
    X(WriteTotalConstant, "write-total-constant")     \
    X(Baud, "baud")                                   \
    X(DataBits, "data-bits")                          \
    X(Parity, "parity")                               \
    X(StopBits, "stop-bits")                          \
    X(PortSettings, "port-settings")                  \
    X(Size, "size")                                   \
    X(Address, "address")                             \
    X(Watch, "watch")                                 \
    X(Pid, "pid")                                     \
    X(Channel, "channel")                             \
    X(Count, "count")                                 \
    X(Seconds, "seconds")                             \
    X(Timeline, "timeline")

enum class Option {
#define ZEVR_CLI_OPTION_KEY(key, name) key,
    ZEVR_CLI_OPTIONS(ZEVR_CLI_OPTION_KEY)
#undef ZEVR_CLI_OPTION_KEY
};

// "reply-length" for Option::ReplyLength.
inline const char* option_name(Option option) {
    switch (option) {
#define ZEVR_CLI_OPTION_NAME(key, name) \
    case Option::key: return name;
        ZEVR_CLI_OPTIONS(ZEVR_CLI_OPTION_NAME)
#undef ZEVR_CLI_OPTION_NAME
    }
    return "";
}

// Options in the order of their names, as the command line's are kept.
struct ByOptionName {
    bool operator()(Option a, Option b) const { return strcmp(option_name(a), option_name(b)) < 0; }
};

// The options given and their values ("" for flags).
using OptionValues = std::map<Option, std::string, ByOptionName>;

}  // namespace cli

#endif
