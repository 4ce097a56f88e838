// platform_text.h - text between the tool and its system. Inside the tool
// all text is UTF-8; on Windows the command line arrives in UTF-16 and a
// console takes UTF-16, and the library's "A" calls take the ANSI code page.
#ifndef ZEVRLINK_CLI_PLATFORM_TEXT_H
#define ZEVRLINK_CLI_PLATFORM_TEXT_H

#include <stdio.h>

#include <string>
#include <vector>

namespace cli {

// The arguments after the program's name, in UTF-8 (on the host, the bytes
// as given).
std::vector<std::string> command_line_words(int argc, char** argv);
// A connection name as the library takes it.
std::string library_text(const std::string& utf8);
// Writes text to stdout or stderr.
void write_text(FILE* stream, const std::string& utf8);

}  // namespace cli

#endif
