// utf8.h - text made safe for JSON: well-formed UTF-8 whatever came in.
#ifndef ZEVRLINK_CLI_UTF8_H
#define ZEVRLINK_CLI_UTF8_H

#include <string>

namespace cli {

// Every byte that does not begin a well-formed UTF-8 sequence (a stray or
// overlong byte, a surrogate, past U+10FFFF, a cut-off sequence) becomes
// U+FFFD; well-formed text comes back unchanged.
std::string valid_utf8(const std::string& text);

// Text from outside (program names, system messages, file and connection
// names) made harmless to print: every control character (C0, DEL and C1,
// the terminal's escapes and line breaks among them) becomes \xNN for each
// of its bytes, and so does a stray byte of the C1 range. Other text, and
// other bytes that are not UTF-8, stay as they are: a path like
// C:\tools\x64 reads as it is.
std::string escape_controls(const std::string& text);

}  // namespace cli

#endif
