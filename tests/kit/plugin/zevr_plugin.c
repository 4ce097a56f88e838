/*
 * zevr_plugin.c - a front end's plug-in as integrators write them: a DLL with
 * no DllMain of its own that uses ZEVRLINK.DLL through an import library. Its
 * entry is then the runtime's, which calls the runtime's default DllMain;
 * an import library that offered DllMain would make ZEVRLINK's the plug-in's.
 */
#include "zevrlink.h"

__declspec(dllexport) int32_t plugin_open(const char* connection, uint32_t* systemError) {
    return ZEVORCommOpen(connection, NULL, systemError);
}
