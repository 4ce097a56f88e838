// system_error_win32.cpp - system error texts from the system's message
// table, in UTF-16 and so in any language.
#include <windows.h>

#include "result_text.h"
#include "win32_text.h"

namespace cli {

std::string system_error_text(uint32_t error) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text / sizeof text[0], nullptr);
    // The messages end in CR LF (and sometimes a blank).
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
        --length;
    }
    if (length == 0) return "unknown system error";
    return from_wide(text, length);
}

}  // namespace cli
