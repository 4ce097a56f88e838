// platform_text_host.cpp - the host's text is bytes as they come.
#include "platform_text.h"

namespace cli {

std::vector<std::string> command_line_words(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string library_text(const std::string& utf8) { return utf8; }

void write_text(FILE* stream, const std::string& utf8) { fwrite(utf8.data(), 1, utf8.size(), stream); }

}  // namespace cli
