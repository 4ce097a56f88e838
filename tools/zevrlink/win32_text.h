// win32_text.h - UTF-8 and UTF-16 for the Windows build's own sources.
#ifndef ZEVRLINK_CLI_WIN32_TEXT_H
#define ZEVRLINK_CLI_WIN32_TEXT_H

#include <string>

namespace cli {

std::wstring to_wide(const std::string& utf8);
// An unpaired surrogate becomes U+FFFD.
std::string from_wide(const wchar_t* text, size_t length);

}  // namespace cli

#endif
