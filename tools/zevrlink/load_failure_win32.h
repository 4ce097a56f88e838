// load_failure_win32.h - why ZEVRLINK.DLL did not load, in words that name
// the file the search found (or the folder it looked in first) and, for a
// DLL built for another processor, say so.
#ifndef ZEVRLINK_CLI_LOAD_FAILURE_WIN32_H
#define ZEVRLINK_CLI_LOAD_FAILURE_WIN32_H

#include <windows.h>

#include <string>

namespace cli {

// error: what LoadLibraryW(L"ZEVRLINK.DLL") left in GetLastError().
std::string load_failure_text(DWORD error);

}  // namespace cli

#endif
