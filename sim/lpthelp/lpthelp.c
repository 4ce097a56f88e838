/*
 * lpthelp.c - the stand-in port access library (contract in lpthelp.h).
 *
 * One SimPort per loaded instance, guarded by a critical section so that
 * threads of one process may share the port as they would a real one.
 */
#include <windows.h>

#include "lpthelp.h"

static SimPort port;
static CRITICAL_SECTION lock;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&lock);
        sim_port_init(&port);
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&lock);
    }
    return TRUE;
}

#ifndef LPTHELP_NOENTRY
BOOL WINAPI QXW95DevIoControl(DWORD code, void* input, DWORD inputSize, void* output,
                              DWORD outputSize, DWORD* returned)
{
    uint32_t count = 0;
    uint32_t error = 0;
    int ok;
    EnterCriticalSection(&lock);
    ok = sim_port_request(&port, code, input, inputSize, output, outputSize, &count, &error);
    LeaveCriticalSection(&lock);
    if (returned != NULL) {
        *returned = count;
    }
    if (!ok) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
#endif

SimPort* SimPortAccess(void)
{
    return &port;
}

void SimPortReset(void)
{
    EnterCriticalSection(&lock);
    sim_port_init(&port);
    LeaveCriticalSection(&lock);
}

int SimPortAddScript(const SimPortScript* script)
{
    int added;
    EnterCriticalSection(&lock);
    added = sim_port_script(&port, script);
    LeaveCriticalSection(&lock);
    return added;
}

void SimPortClearScripts(void)
{
    EnterCriticalSection(&lock);
    sim_port_clear_scripts(&port);
    LeaveCriticalSection(&lock);
}

const SimPortLogEntry* SimPortRecent(uint32_t i)
{
    const SimPortLogEntry* entry;
    EnterCriticalSection(&lock);
    entry = sim_port_recent(&port, i);
    LeaveCriticalSection(&lock);
    return entry;
}
