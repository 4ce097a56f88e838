// json_read.cpp - a strict reader of JSON objects (RFC 8259).
#include "json_read.h"

#include <limits>

namespace cli {

namespace {

constexpr int kMaxDepth = 64;

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    std::string object(JsonMembers& members) {
        space();
        if (!take('{')) return fault("not a JSON object");
        space();
        if (!take('}')) {
            for (;;) {
                space();
                std::string key;
                if (peek() != '"' || !string(key)) return fault("a member's name expected");
                space();
                if (!take(':')) return fault("':' expected");
                JsonValue value;
                if (!this->value(value, 1)) return fault(problem_);
                members[key] = value;
                space();
                if (take('}')) break;
                if (!take(',')) return fault("',' or '}' expected");
            }
        }
        space();
        if (at_ != text_.size()) return fault("text after the object");
        return std::string();
    }

private:
    std::string fault(const std::string& what) const { return what + " at character " + std::to_string(at_ + 1); }
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool take(char c) {
        if (peek() != c || at_ >= text_.size()) return false;
        ++at_;
        return true;
    }
    void space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool word(const char* literal) {
        const std::string expected = literal;
        if (text_.compare(at_, expected.size(), expected) != 0) return false;
        at_ += expected.size();
        return true;
    }
    bool fail(const char* what) {
        problem_ = what;
        return false;
    }

    // NOLINTNEXTLINE(misc-no-recursion): nested() ends the descent at kMaxDepth
    bool value(JsonValue& out, int depth) {
        space();
        const char c = peek();
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return string(out.text) || fail("a bad string");
        }
        if (c == '{' || c == '[') {
            out.kind = JsonValue::Kind::Nested;
            return nested(depth);
        }
        if (word("true") || word("false")) {
            out.kind = JsonValue::Kind::Boolean;
            out.text = c == 't' ? "true" : "false";
            return true;
        }
        if (word("null")) {
            out.kind = JsonValue::Kind::Null;
            return true;
        }
        out.kind = JsonValue::Kind::Number;
        return number(out.text) || fail("a value expected");
    }

    // NOLINTNEXTLINE(misc-no-recursion): it ends the descent at kMaxDepth
    bool nested(int depth) {
        if (depth >= kMaxDepth) return fail("nested too deeply");
        const char close = peek() == '{' ? '}' : ']';
        ++at_;
        space();
        if (take(close)) return true;
        for (;;) {
            space();
            if (close == '}') {
                std::string key;
                if (peek() != '"' || !string(key)) return fail("a member's name expected");
                space();
                if (!take(':')) return fail("':' expected");
            }
            JsonValue inner;
            if (!value(inner, depth + 1)) return false;
            space();
            if (take(close)) return true;
            if (!take(',')) return fail("',' expected");
        }
    }

    bool digits() {
        const size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    bool number(std::string& out) {
        const size_t start = at_;
        take('-');
        if (take('0')) {
            if (peek() >= '0' && peek() <= '9') return false;  // no leading zeros
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        out = text_.substr(start, at_ - start);
        return true;
    }

    bool hex4(uint32_t* out) {
        if (text_.size() - at_ < 4) return false;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        *out = value;
        return true;
    }

    static void append_utf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A \u escape; a surrogate without its other half becomes U+FFFD.
    bool unicode_escape(std::string& out) {
        uint32_t code;
        if (!hex4(&code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF && text_.compare(at_, 2, "\\u") == 0) {
            const size_t back = at_;
            at_ += 2;
            uint32_t low;
            if (!hex4(&low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            at_ = back;
        }
        append_utf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
        return true;
    }

    bool string(std::string& out) {
        ++at_;  // the opening quote
        out.clear();
        while (at_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char escape = text_[at_++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (!unicode_escape(out)) return false;
                break;
            default: return false;
            }
        }
        return false;
    }

    const std::string& text_;
    size_t at_ = 0;
    std::string problem_;
};

}  // namespace

std::string read_json_object(const std::string& text, JsonMembers& members) {
    members.clear();
    return Reader(text).object(members);
}

bool json_integer(const JsonValue& value, int64_t* out) {
    if (value.kind != JsonValue::Kind::Number) return false;
    const std::string& text = value.text;
    if (text.find_first_of(".eE") != std::string::npos) return false;
    const bool negative = text[0] == '-';
    // Gathered as a negative number: its range holds the positive one's.
    int64_t result = 0;
    for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        const int digit = text[i] - '0';
        if (result < (std::numeric_limits<int64_t>::min() + digit) / 10) return false;
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == std::numeric_limits<int64_t>::min()) return false;
        result = -result;
    }
    *out = result;
    return true;
}

}  // namespace cli
