// result_text.cpp - the one table of result codes the tool explains.
#include "result_text.h"

#include <ctype.h>

#include "zevrlink.h"

namespace cli {

namespace {

// Pairs a code with its words. ResultText holds bare pointers, and the rows below point them at
// string literals, so a copy handed out stays valid until the program ends.
struct Entry {
    int32_t code;
    ResultText text;
};

const Entry kResults[] = {
    {ZEVR_ERR_CHANNEL, {"ZEVR_ERR_CHANNEL", "bad channel number, or the channel is not open or not usable here"}},
    {ZEVR_ERR_NO_SLOT, {"ZEVR_ERR_NO_SLOT", "all 50 channels are taken"}},
    {ZEVR_ERR_NAME_OR_KIND,
     {"ZEVR_ERR_NAME_OR_KIND", "unknown connection name, or this kind of channel does not offer the call"}},
    {ZEVR_ERR_OPEN, {"ZEVR_ERR_OPEN", "the device, port or port access library could not be opened"}},
    {ZEVR_ERR_NOT_OFFERED,
     {"ZEVR_ERR_NOT_OFFERED", "the operation or request type is not offered on this kind of channel"}},
    {ZEVR_ERR_COMMAND_WRITE, {"ZEVR_ERR_COMMAND_WRITE", "the command write or serial-line request failed"}},
    {ZEVR_ERR_DATA_WRITE, {"ZEVR_ERR_DATA_WRITE", "the data write failed"}},
    {ZEVR_ERR_DATA_READ, {"ZEVR_ERR_DATA_READ", "the data read failed"}},
    {ZEVR_ERR_STATUS_READ, {"ZEVR_ERR_STATUS_READ", "the status read failed"}},
    {ZEVR_ERR_CLOSE, {"ZEVR_ERR_CLOSE", "releasing the handle or library failed (the channel was freed anyway)"}},
    {ZEVR_ERR_CONFIG_READ, {"ZEVR_ERR_CONFIG_READ", "reading the serial configuration failed"}},
    {ZEVR_ERR_CONFIG_WRITE, {"ZEVR_ERR_CONFIG_WRITE", "writing the serial configuration failed"}},
    {ZEVR_ERR_BUSY, {"ZEVR_ERR_BUSY", "the device is already open in another channel (of this or another program)"}},
    {ZEVR_ERR_RESET, {"ZEVR_ERR_RESET", "the USB driver refused the transport reset"}},
    {ZEVR_ERR_CLAIM, {"ZEVR_ERR_CLAIM", "the port driver refused the claim of the port"}},
    {ZEVR_ERR_NULL_POINTER, {"ZEVR_ERR_NULL_POINTER", "a required pointer argument is null"}},
    {ZEVR_ERR_NO_SHARED_TABLE,
     {"ZEVR_ERR_NO_SHARED_TABLE", "the channel table shared by every program could not be used"}},
};

}  // namespace

std::string fill_message(const std::string& message, const std::string& subject) {
    const std::string insert = subject.empty() ? "it" : subject;
    std::string out;
    auto blank = [&out] {
        if (!out.empty() && out.back() != ' ') out += ' ';
    };
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n' || c == '\t') {
            blank();
            continue;
        }
        if (c != '%' || i + 1 == message.size()) {
            out += c;
            continue;
        }
        const char next = message[++i];
        if (next >= '1' && next <= '9') {
            if (i + 1 < message.size() && isdigit(static_cast<unsigned char>(message[i + 1]))) ++i;
            // "%1!s!": the format goes with the insert.
            if (i + 1 < message.size() && message[i + 1] == '!') {
                const size_t close = message.find('!', i + 2);
                if (close != std::string::npos) i = close;
            }
            out += insert;
        } else if (next == '0') {
            break;
        } else if (next == 'n' || next == 'r' || next == 't') {
            blank();
        } else {
            out += next;  // %%, %., %!, "% "
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

ResultText result_text(int32_t code) {
    for (const Entry& entry : kResults) {
        if (entry.code == code) return entry.text;
    }
    // Both pointers are set here too, so a caller can print name and meaning without testing for
    // null.
    return {"ZEVR_UNKNOWN", "a result code this tool does not know"};
}

}  // namespace cli
