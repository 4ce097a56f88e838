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

// The platform's own text for a system error value (no trailing newline).
std::string system_error_text(uint32_t error);

}  // namespace cli

#endif
