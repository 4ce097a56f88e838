// library_win32.cpp - ZEVRLINK.DLL loaded when a command first needs it: the
// exports this program calls are defined here and go to the DLL's own,
// found by name with the public header's types.
#include <windows.h>

#include <stdio.h>

#include "export_entries.h"
#include "library.h"
#include "load_failure_win32.h"
#include "win32_text.h"

namespace {

using Entries = ZevrExportEntries;

// Static storage starts this table as all null pointers; they may be called only once g_loaded is
// true.
Entries g_entries;
bool g_loaded = false;

// main loads the library before a command that calls it; this is the
// fallback should a call come first.
const Entries& entries() {
    // After the first success load_library returns at once, so a forwarded call costs little more
    // than a test of g_loaded.
    std::string reason;
    if (!cli::load_library(&reason)) {
        fprintf(stderr, "zevrlink: %s\n", reason.c_str());
        // Without the library there is no function to forward to and no result code of its own to
        // hand back, so the process ends with status 1, the same value as kExitFailed.
        ExitProcess(1);
    }
    return g_entries;
}

}  // namespace

namespace cli {

bool load_library(std::string* reason) {
    if (g_loaded) return true;
    // The search a program's import of the DLL makes: beside the program first.
    HMODULE dll = LoadLibraryW(L"ZEVRLINK.DLL");
    if (!dll) {
        *reason = load_failure_text(GetLastError());
        return false;
    }
    Entries found;
    const char* missing = zevr_find_entries(
        [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); }, &found);
    if (missing) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(dll, path, MAX_PATH);
        *reason = (length > 0 && length < MAX_PATH ? from_wide(path, length) : std::string("ZEVRLINK.DLL")) +
                  " has no " + missing + ": it is no ZEVRLINK.DLL this program can use";
        FreeLibrary(dll);
        return false;
    }
    g_entries = found;
    g_loaded = true;
    return true;
}

}  // namespace cli

// The exports, each passed on to the DLL's.
#define ZEVR_FORWARDER(Name, result, member, parameters, arguments) \
    extern "C" result ZEVR_CALL ZEVORComm##Name parameters { return entries().member arguments; }
ZEVR_EXPORTS(ZEVR_FORWARDER)
#undef ZEVR_FORWARDER
