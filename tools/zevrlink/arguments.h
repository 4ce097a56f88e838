// arguments.h - the parsed command line of one command, and the parsers for
// the values it takes. A bad value throws UsageError: main prints it with the
// command's usage and exits with status 2.
#ifndef ZEVRLINK_CLI_ARGUMENTS_H
#define ZEVRLINK_CLI_ARGUMENTS_H

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "option_keys.h"
#include "output.h"

namespace cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Numbers are decimal or 0x-prefixed hexadecimal. Each value has one range,
// and anything outside it, whatever its form, gets the one message naming
// it: "--unit: '65536' is not a number from 0 to 65534".
uint32_t parse_u32(const std::string& text, const std::string& what, uint32_t lowest = 0,
                   uint32_t highest = UINT32_MAX);
int32_t parse_i32(const std::string& text, const std::string& what);
// A byte count, with an optional K, M or G suffix (powers of 1024; "KiB",
// "MiB" and "GiB" too), from lowest to highest; `limit` says what the
// highest is ("the most one block holds").
uint32_t parse_size(const std::string& text, const std::string& what, uint32_t lowest = 0,
                    uint32_t highest = UINT32_MAX, const char* limit = "the most one block holds");
// Hex bytes: "01 c1 ff" as separate words, "01c1ff" or "0x01,0xc1" in one.
std::vector<uint8_t> parse_hex_bytes(const std::vector<std::string>& words, const std::string& what);

struct Invocation {
    std::vector<std::string> args;  // positional arguments
    OptionValues options;           // given options ("" for flags)
    Output* out;

    bool has(Option option) const { return options.count(option) != 0; }
    const std::string& value(Option option) const { return options.at(option); }
    uint32_t u32(Option option, uint32_t fallback, uint32_t lowest = 0, uint32_t highest = UINT32_MAX) const;
    int32_t i32(Option option, int32_t fallback) const;
    // A unit size: 0 to 65534 bytes per target address step, as the library
    // takes it (65535 fits no chunk).
    uint16_t unit_size(uint16_t fallback) const;
};

}  // namespace cli

#endif
