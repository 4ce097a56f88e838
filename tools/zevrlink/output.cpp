// output.cpp - text, failure reports and the JSON result.
#include "output.h"

#include <stdarg.h>
#include <stdio.h>

#include "platform_text.h"
#include "result_text.h"
#include "utf8.h"
#include "zevrlink.h"

namespace cli {

// Collects what a command reports and keeps text and JSON apart. Lines from say() appear at once
// unless JSON or quiet is set, while failures always go to stderr and are also stored as the
// result's "error" member. The failure methods return kExitFailed, which the command passes on as
// its status to finish(). That call comes last: it settles "ok", prints the object if JSON was
// asked for and flushes stdout.
Output::Output(const std::string& command, bool json, bool quiet, bool progress)
    : command_(command), json_(json), quiet_(quiet), progress_(progress) {
    // "ok" is settled in finish(); set here so that it comes second.
    result_.set("command", Json::string(command)).set("ok", Json::boolean(false));
}

void Output::say(const char* format, ...) {
    if (json_ || quiet_) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    if (textStream_ != stdout) fflush(stdout);
    write_text(textStream_, line + "\n");
}

void Output::error_line(const std::string& text) {
    // Earlier output is pushed out first, so that lines keep their order when stdout and stderr go
    // to the same place.
    fflush(stdout);
    write_text(stderr, "zevrlink " + command_ + ": " + text + "\n");
}

void Output::set_error(const Json& error) {
    error_ = error;
    result_.set("error", error_);
    failed_ = true;
}

int Output::fail_call(const std::string& rawCall, int32_t result, uint32_t errorOut) {
    const std::string call = escape_controls(rawCall);
    ResultText text = result_text(result);
    error_line(call + " failed: " + std::to_string(result) + " " + text.name + ", " + text.meaning);
    Json error = Json::object();
    error.set("call", Json::string(call))
        .set("result", Json::number(static_cast<int64_t>(result)))
        .set("name", Json::string(text.name))
        .set("meaning", Json::string(text.meaning));
    if (result == ZEVR_ERR_NULL_POINTER) {
        // The error-out value then names the channel, not a system error.
        error_line("  on channel " + std::to_string(errorOut));
        error.set("channel", Json::number(static_cast<int64_t>(errorOut)));
    } else if (errorOut != 0) {
        std::string words = escape_controls(system_error_text(errorOut));
        error_line("  system error " + std::to_string(errorOut) + ": " + words);
        error.set("systemError", Json::number(static_cast<int64_t>(errorOut)))
            .set("systemErrorText", Json::string(words));
    }
    set_error(error);
    return kExitFailed;
}

int Output::fail_port(const std::string& call, int32_t value) {
    std::string words = escape_controls(system_error_text(static_cast<uint32_t>(value)));
    error_line(call + " was refused by the port driver: " + std::to_string(value) +
               " (the driver's status, or system error " + std::to_string(value) + ": " + words + ")");
    Json error = Json::object();
    error.set("call", Json::string(call))
        .set("result", Json::number(static_cast<int64_t>(value)))
        .set("name", Json::string("port driver refusal"))
        .set("meaning", Json::string("the driver's status or a system error value"))
        .set("systemErrorText", Json::string(words));
    set_error(error);
    return kExitFailed;
}

int Output::fail(const std::string& message) {
    const std::string text = escape_controls(message);
    error_line(text);
    Json error = Json::object();
    error.set("message", Json::string(text));
    set_error(error);
    return kExitFailed;
}

void Output::detail_line(const std::string& line) { error_line("  " + line); }

void Output::error_member(const std::string& key, const Json& value) {
    error_.set(key, value);
    result_.set("error", error_);
}

int Output::fail_interrupted(const std::string& message) {
    result_.set("interrupted", Json::boolean(true));
    fail(message);
    return kExitInterrupted;
}

int Output::finish(int status) {
    // A recorded failure makes "ok" false even if status is kExitOk. The status itself is returned
    // unchanged, so it must carry the failure for the exit code to show it.
    const bool ok = status == kExitOk && !failed_;
    // After JSON lines of the command's own the closing object is left out, but a failure still
    // prints it, as it holds the error.
    if (json_ && !(withoutResult_ && ok)) {
        result_.set("ok", Json::boolean(ok));
        write_text(stdout, result_.text() + "\n");
    }
    fflush(stdout);
    return status;
}

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    std::string out;
    char text[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(text, sizeof text, "%02x", bytes[i]);
        // The blank goes before each byte but the first, so none trails; a count of 0 gives an
        // empty string.
        if (i) out += ' ';
        out += text;
    }
    return out;
}

std::string hex32(uint32_t value) {
    // "0x", eight digits and the terminator take 11 of the 12 bytes.
    char text[12];
    snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace cli
