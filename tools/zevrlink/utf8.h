// utf8.h - text made safe for JSON: well-formed UTF-8 whatever came in.
#ifndef ZEVRLINK_CLI_UTF8_H
#define ZEVRLINK_CLI_UTF8_H

#include <string>

namespace cli {

// Every byte that does not begin a well-formed UTF-8 sequence (a stray or
// overlong byte, a surrogate, past U+10FFFF, a cut-off sequence) becomes
// U+FFFD; well-formed text comes back unchanged.
std::string valid_utf8(const std::string& text);

}  // namespace cli

#endif
