// arguments.cpp - value parsers.
#include "arguments.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

namespace cli {

namespace {

// Accepts the text only if all of it is one number. strtoll would skip leading white space, so
// that is refused first. *value may be written even when the result is false.
bool parse_integer(const std::string& text, long long* value) {
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) return false;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    // The base is picked here rather than by strtoll, so a leading zero stays decimal: "010" is
    // 10, not 8. A signed "-0x10" is read as decimal, stops at the x and is refused.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    *value = strtoll(start, &end, hex ? 16 : 10);
    return errno == 0 && end != start && *end == '\0';
}

}  // namespace

uint32_t parse_u32(const std::string& text, const std::string& what, uint32_t lowest, uint32_t highest) {
    long long value = 0;
    if (!parse_integer(text, &value) || value < lowest || value > highest) {
        throw UsageError(what + ": '" + text + "' is not a number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest));
    }
    return static_cast<uint32_t>(value);
}

int32_t parse_i32(const std::string& text, const std::string& what) {
    long long value = 0;
    if (!parse_integer(text, &value) || value < INT32_MIN || value > INT32_MAX) {
        throw UsageError(what + ": '" + text + "' is not a number from -2147483648 to 2147483647");
    }
    return static_cast<int32_t>(value);
}

uint32_t parse_size(const std::string& text, const std::string& what, uint32_t lowest, uint32_t highest,
                    const char* limit) {
    static const struct {
        const char* suffix;
        unsigned long long factor;
    } kSuffixes[] = {{"KiB", 1ull << 10}, {"MiB", 1ull << 20}, {"GiB", 1ull << 30},
                     {"K", 1ull << 10},   {"M", 1ull << 20},   {"G", 1ull << 30}};
    std::string number = text;
    unsigned long long factor = 1;
    for (const auto& entry : kSuffixes) {
        std::string suffix = entry.suffix;
        if (number.size() > suffix.size() &&
            number.compare(number.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number.resize(number.size() - suffix.size());
            factor = entry.factor;
            break;
        }
    }
    long long value = 0;
    const bool valid =
        parse_integer(number, &value) && value >= 0 && static_cast<unsigned long long>(value) <= 0xFFFFFFFFull / factor;
    const unsigned long long bytes = valid ? static_cast<unsigned long long>(value) * factor : 0;
    if (!valid || bytes < lowest || bytes > highest) {
        throw UsageError(what + ": '" + text + "' is not a byte count from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", " + limit + " (e.g. 4096, 512K, 4M)");
    }
    return static_cast<uint32_t>(bytes);
}

std::vector<uint8_t> parse_hex_bytes(const std::vector<std::string>& words, const std::string& what) {
    std::vector<uint8_t> bytes;
    for (const std::string& word : words) {
        std::string token;
        size_t start = 0;
        while (start <= word.size()) {
            size_t end = word.find_first_of(",:", start);
            if (end == std::string::npos) end = word.size();
            token = word.substr(start, end - start);
            start = end + 1;
            // "0xc1" is one byte; "01c1ff" is as many as it has digit pairs.
            bool prefixed = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
            std::string digits = prefixed ? token.substr(2) : token;
            if (prefixed && digits.size() == 1) digits = "0" + digits;
            bool ok = !digits.empty() && digits.size() % 2 == 0 && (!prefixed || digits.size() == 2);
            for (char c : digits) ok = ok && isxdigit(static_cast<unsigned char>(c));
            if (!ok) throw UsageError(what + ": '" + word + "' is not hex bytes (e.g. 01 c1 ff)");
            for (size_t i = 0; i < digits.size(); i += 2) {
                bytes.push_back(static_cast<uint8_t>(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
            }
        }
    }
    return bytes;
}

uint32_t Invocation::u32(Option option, uint32_t fallback, uint32_t lowest, uint32_t highest) const {
    return has(option) ? parse_u32(value(option), std::string("--") + option_name(option), lowest, highest) : fallback;
}

int32_t Invocation::i32(Option option, int32_t fallback) const {
    return has(option) ? parse_i32(value(option), std::string("--") + option_name(option)) : fallback;
}

uint16_t Invocation::unit_size(uint16_t fallback) const {
    return static_cast<uint16_t>(u32(Option::Unit, fallback, 0, 0xFFFE));
}

}  // namespace cli
