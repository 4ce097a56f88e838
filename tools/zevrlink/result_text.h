// result_text.h - result codes and system error values in words.
#ifndef ZEVRLINK_CLI_RESULT_TEXT_H
#define ZEVRLINK_CLI_RESULT_TEXT_H

#include <stdint.h>

#include <string>

namespace cli {

struct ResultText {
    const char* name;     // the enumerator of zevrlink.h, e.g. "ZEVR_ERR_OPEN"
    const char* meaning;  // one sentence, lower case, no full stop
};

// The name and meaning of a negative result code; a neutral entry for any
// code the header does not list.
ResultText result_text(int32_t code);

// The platform's own text for a system error value, on one line, with its
// inserts ("%1") filled by subject, or by "it" when there is none.
std::string system_error_text(uint32_t error, const std::string& subject = std::string());

// A system message as its table holds it, made whole: each insert (%1 to
// %99, with or without a !format!) becomes subject, or "it"; the escapes %%,
// %., %! and %0 (the end) are undone; line breaks (CR, LF, %n, %r) and tabs
// (%t) become blanks, with no blank at either end.
std::string fill_message(const std::string& message, const std::string& subject);

}  // namespace cli

#endif
