// dll_main_win32.cpp - the library's load and unload entry on Windows.
//
// The loader calls it once per process attach and detach (and per thread,
// which changes nothing). It never fails a load.
#include <windows.h>

#include "core/process_attach.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: zevr::core::process_attach(reinterpret_cast<zevr::platform::Handle>(module)); break;
    case DLL_PROCESS_DETACH: zevr::core::process_detach(); break;
    default: break;
    }
    return TRUE;
}
