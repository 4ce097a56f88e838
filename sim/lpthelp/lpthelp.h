/*
 * lpthelp.h - the stand-in port access library LPTHELP.DLL.
 *
 * The entry QXW95DevIoControl takes the port driver's requests (sim_port.h)
 * and answers them from one SimPort kept in the DLL, so every user of one
 * loaded instance (one process) sees the same port. A request that fails
 * sets the thread's last error to the model's error and returns FALSE.
 *
 * For tests, the DLL also exports (C linkage, caller removes the arguments)
 * the functions below, to be fetched with GetProcAddress from the very
 * instance that the code under test loaded.
 *
 * A second build, LPTHELP_NOENTRY, is the same DLL without the entry.
 */
#ifndef LPTHELP_H
#define LPTHELP_H

#include <stdint.h>

#include "sim_port.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LPTHELP_ENTRY_NAME "QXW95DevIoControl"

/* The entry: code, input, input size, output, output size, returned count. */
typedef int(__stdcall* LptHelpEntry)(uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*);

/* "SimPortAccess": the DLL's port model, to script and inspect directly. */
typedef SimPort* (*SimPortAccessFn)(void);
/* "SimPortReset": the port back to the state after loading. */
typedef void (*SimPortResetFn)(void);
/* "SimPortAddScript": sim_port_script on the DLL's port. */
typedef int (*SimPortAddScriptFn)(const SimPortScript*);
/* "SimPortClearScripts": sim_port_clear_scripts on the DLL's port. */
typedef void (*SimPortClearScriptsFn)(void);
/* "SimPortRecent": sim_port_recent on the DLL's port. */
typedef const SimPortLogEntry* (*SimPortRecentFn)(uint32_t);

#ifdef __cplusplus
}
#endif

#endif /* LPTHELP_H */
