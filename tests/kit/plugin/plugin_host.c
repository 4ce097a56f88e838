/*
 * plugin_host.c - loads zevr_plugin.dll, opens a channel through it, unloads
 * the plug-in with the channel still open (ZEVRLINK.DLL goes with it) and does
 * it all again: the second open must find the device free, as a process that
 * had never loaded the library would.
 *
 *   plugin_host [CONNECTION]      (default "tovusb-0")
 *
 * Exit status 0 when both rounds opened the device, 1 otherwise.
 */
#include <stdio.h>
#include <windows.h>

#include "zevrlink.h"

typedef int32_t (*PluginOpen)(const char* connection, uint32_t* systemError);

static int round_trip(int round, const char* connection) {
    HMODULE plugin = LoadLibraryA("zevr_plugin.dll");
    PluginOpen open;
    uint32_t systemError = 0;
    int32_t channel;
    if (!plugin) {
        printf("round %d: zevr_plugin.dll did not load, system error %lu\n", round, GetLastError());
        return 1;
    }
    open = (PluginOpen)(void (*)(void))GetProcAddress(plugin, "plugin_open");
    if (!open) {
        printf("round %d: zevr_plugin.dll has no plugin_open\n", round);
        return 1;
    }
    channel = open(connection, &systemError);
    printf("round %d: %s opened through the plug-in: %ld %s, system error %lu\n", round, connection, (long)channel,
           zevr_result_name(channel), (unsigned long)systemError);
    if (channel < 0) return 1;
    if (!FreeLibrary(plugin)) {
        printf("round %d: FreeLibrary failed, system error %lu\n", round, GetLastError());
        return 1;
    }
    if (GetModuleHandleA("ZEVRLINK.DLL")) {
        printf("round %d: ZEVRLINK.DLL stayed loaded after the plug-in was unloaded\n", round);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    const char* connection = argc > 1 ? argv[1] : "tovusb-0";
    if (round_trip(1, connection) || round_trip(2, connection)) return 1;
    printf("plug-in unloaded with %s open, loaded again: %s opened again\n", connection, connection);
    return 0;
}
