// system_error_win32.cpp - system error texts from the system's message table.
#include <windows.h>

#include "result_text.h"

namespace cli {

std::string system_error_text(uint32_t error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    // The messages end in CR LF (and sometimes a blank).
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
        --length;
    }
    if (length == 0) return "unknown system error";
    return std::string(text, length);
}

}  // namespace cli
