// json.cpp - JSON text for the --json output.
#include "json.h"

#include <cmath>
#include <cstdio>

#include "utf8.h"

namespace cli {

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : valid_utf8(text)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

Json Json::object() {
    Json json;
    json.shape_ = Shape::Object;
    return json;
}

Json Json::array() {
    Json json;
    json.shape_ = Shape::Array;
    return json;
}

Json Json::string(const std::string& text) {
    Json json;
    json.scalar_ = json_quote(text);
    return json;
}

Json Json::number(int64_t value) {
    Json json;
    json.scalar_ = std::to_string(value);
    return json;
}

Json Json::number(double value) {
    Json json;
    if (!std::isfinite(value)) {
        json.scalar_ = "null";  // JSON has no infinity
        return json;
    }
    char text[40];
    // Ten significant digits at most, without trailing zeros: 0.5 stays 0.5, and one third becomes
    // 0.3333333333.
    snprintf(text, sizeof text, "%.10g", value);
    json.scalar_ = text;
    return json;
}

Json Json::boolean(bool value) {
    Json json;
    json.scalar_ = value ? "true" : "false";
    return json;
}

Json Json::null() {
    Json json;
    json.scalar_ = "null";
    return json;
}

Json& Json::set(const std::string& key, const Json& value) {
    // A known key gets its new value in its old place, so a member set early as a placeholder
    // keeps its position in the output.
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = value.text();
            return *this;
        }
    }
    members_.emplace_back(key, value.text());
    return *this;
}

Json& Json::push(const Json& value) {
    // Elements are stored with an empty key, which text() leaves out for arrays. Equal elements
    // are all kept, as no search is made here.
    members_.emplace_back(std::string(), value.text());
    return *this;
}

std::string Json::text() const {
    if (shape_ == Shape::Scalar) return scalar_;
    std::string out = shape_ == Shape::Object ? "{" : "[";
    bool first = true;
    for (const auto& member : members_) {
        if (!first) out += ", ";
        first = false;
        if (shape_ == Shape::Object) out += json_quote(member.first) + ": ";
        out += member.second;
    }
    return out + (shape_ == Shape::Object ? "}" : "]");
}

}  // namespace cli
