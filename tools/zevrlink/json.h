// json.h - just enough JSON writing for one result object per command.
#ifndef ZEVRLINK_CLI_JSON_H
#define ZEVRLINK_CLI_JSON_H

#include <stdint.h>

#include <string>
#include <vector>

namespace cli {

// A JSON value kept as its text; members keep the order they were added in.
class Json {
public:
    static Json object();
    static Json array();
    static Json string(const std::string& text);
    static Json number(int64_t value);
    static Json number(double value);
    static Json boolean(bool value);
    static Json null();

    // Object member (replaces a member of the same key) or array element.
    Json& set(const std::string& key, const Json& value);
    Json& push(const Json& value);

    std::string text() const;

private:
    enum class Shape { Scalar, Object, Array };
    Shape shape_ = Shape::Scalar;
    std::string scalar_;
    std::vector<std::pair<std::string, std::string>> members_;  // key, value text
};

// A JSON string: always valid UTF-8 (see valid_utf8).
std::string json_quote(const std::string& text);

}  // namespace cli

#endif
