// json_read.h - reading back the JSON objects this tool prints one a line
// (trace --json): the members of one object, each as its kind and its text.
#ifndef ZEVRLINK_CLI_JSON_READ_H
#define ZEVRLINK_CLI_JSON_READ_H

#include <stdint.h>

#include <map>
#include <string>

namespace cli {

struct JsonValue {
    enum class Kind { String, Number, Boolean, Null, Nested };
    Kind kind = Kind::Null;
    // A string's text (escapes undone, UTF-8), a number as it was written,
    // "true" or "false"; nothing for null or a nested object or array.
    std::string text;
};

using JsonMembers = std::map<std::string, JsonValue>;

// Reads text as one JSON object (white space around it allowed); nested
// objects and arrays are checked and kept only as such. Returns "" or what
// is wrong, and where.
std::string read_json_object(const std::string& text, JsonMembers& members);

// A number written as an integer (no fraction, no exponent) that fits.
bool json_integer(const JsonValue& value, int64_t* out);

}  // namespace cli

#endif
