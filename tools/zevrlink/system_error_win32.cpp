// system_error_win32.cpp - system error texts from the system's message
// table, in UTF-16 and so in any language.
#include <windows.h>

#include "result_text.h"
#include "win32_text.h"

namespace cli {

std::string system_error_text(uint32_t error, const std::string& subject) {
    wchar_t text[512];
    // With its inserts as they are, "%1" and all: no arguments to read them
    // from, which a system message may want more of than it says.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text / sizeof text[0], nullptr);
    const std::string message = fill_message(from_wide(text, length), subject);
    return message.empty() ? "unknown system error" : message;
}

}  // namespace cli
