// win32_system.cpp - dynamic libraries and system facts on Win32.
//
// Divisions 3 and 4 of platform.h.
#include "platform/win32/win32_native.h"

namespace zevr {
namespace platform {

// ---- 3. Dynamic libraries --------------------------------------------------

Handle load_library(const char* file) {
    if (!file) {
        win32::refuse_null();
        return 0;
    }
    return reinterpret_cast<Handle>(LoadLibraryA(file));
}

PortEntry get_port_entry(Handle module, const char* name) {
    FARPROC entry = GetProcAddress(reinterpret_cast<HMODULE>(module), name);
    // Through an integer: GetProcAddress's type says nothing about the
    // entry's real argument list.
    return reinterpret_cast<PortEntry>(reinterpret_cast<uintptr_t>(entry));
}

bool free_library(Handle module) { return FreeLibrary(reinterpret_cast<HMODULE>(module)) != FALSE; }

// ---- 4. System facts -------------------------------------------------------

uint32_t last_error() { return GetLastError(); }

bool get_version(uint32_t* platformId, uint32_t* major, uint32_t* minor) {
    if (!platformId || !major || !minor) return win32::refuse_null();
    static_assert(sizeof(OSVERSIONINFOA) == 148, "the 9x systems know only the 148-byte record");
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return false;
    *platformId = info.dwPlatformId;
    *major = info.dwMajorVersion;
    *minor = info.dwMinorVersion;
    return true;
}

}  // namespace platform
}  // namespace zevr
