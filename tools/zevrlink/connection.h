// connection.h - a channel opened by connection name for the length of one
// command, and the kind of channel a name asks for.
#ifndef ZEVRLINK_CLI_CONNECTION_H
#define ZEVRLINK_CLI_CONNECTION_H

#include <stdint.h>

#include <string>

#include "output.h"

namespace cli {

enum class ConnectionKind { Serial, Usb, PortDriver, LptFile, Reserved, Unknown };

// The kind the library will open for a name, by the rule the header states:
// the first keyword of the library's table found anywhere in the name decides.
ConnectionKind connection_kind(const std::string& name);
const char* kind_words(ConnectionKind kind);

class Channel {
public:
    explicit Channel(Output& out) : out_(out) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Opens the channel; a failure is reported through the output.
    bool open(const std::string& name);
    int32_t number() const { return number_; }
    ConnectionKind kind() const { return kind_; }
    const std::string& name() const { return name_; }

    // Closes the channel. Returns status, or kExitFailed when the close failed.
    int close(int status);

private:
    Output& out_;
    std::string name_;
    ConnectionKind kind_ = ConnectionKind::Unknown;
    int32_t number_ = -1;
};

}  // namespace cli

#endif
