/*
 * sim_port.c - the simulated parallel-port driver (requests in sim_port.h).
 *
 * Divisions: byte helpers; the request log; scripts; checks; the request.
 *
 * Runs in kernel mode too: no allocation, no library calls but
 * memcpy/memset/memmove, no globals; nothing is read or written past the sizes
 * the caller gave.
 */
#include "sim_port.h"

#include <string.h>

#include "sim_bytes.h"

#define BYTE_RECORD_SIZE 12u
#define COMMAND_MIN_SIZE 6u
#define SETTINGS_BLOCK_SIZE 25u
#define INFO_BLOCK_SIZE 36u

/* ---- byte helpers (the 32-bit ones in sim_bytes.h) ---- */

static uint16_t get_u16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

/* ---- the request log ---- */

static void log_request(SimPort* port, uint32_t code, const void* input, uint32_t inputSize)
{
    SimPortLogEntry* entry = &port->log[port->requests % SIM_PORT_LOG_SIZE];
    uint32_t n = input ? min_u32(inputSize, SIM_PORT_LOG_BYTES) : 0;
    entry->code = code;
    entry->inputSize = inputSize;
    memset(entry->input, 0, sizeof entry->input);
    if (n != 0) {
        memcpy(entry->input, input, n);
    }
    port->requests++;
}

const SimPortLogEntry* sim_port_recent(const SimPort* port, uint32_t i)
{
    uint32_t kept = min_u32(port->requests, SIM_PORT_LOG_SIZE);
    if (i >= kept) {
        return NULL;
    }
    return &port->log[(port->requests - 1 - i) % SIM_PORT_LOG_SIZE];
}

/* ---- scripts ---- */

/* Counts the request against every matching script; returns the one that
 * answers it, or null. */
static const SimPortScript* pick_script(SimPort* port, uint32_t code)
{
    SimPortScript* chosen = NULL;
    unsigned i;
    for (i = 0; i < SIM_PORT_SCRIPTS; i++) {
        SimPortScript* script = &port->scripts[i];
        if (script->count == 0 || (script->code != 0 && script->code != code)) {
            continue;
        }
        if (script->skip != 0) {
            script->skip--;
        } else if (chosen == NULL) {
            chosen = script;
        }
    }
    if (chosen && chosen->count != SIM_PORT_ALWAYS) {
        chosen->count--;
    }
    return chosen;
}

int sim_port_script(SimPort* port, const SimPortScript* script)
{
    unsigned i;
    if (script == NULL || script->count == 0) {
        return 1;
    }
    for (i = 0; i < SIM_PORT_SCRIPTS; i++) {
        if (port->scripts[i].count == 0) {
            port->scripts[i] = *script;
            return 1;
        }
    }
    return 0;
}

void sim_port_clear_scripts(SimPort* port)
{
    memset(port->scripts, 0, sizeof port->scripts);
}

/* ---- checks ---- */

/* The record size a code needs in both buffers (0 for a claim), or -1 for an
 * unknown code; *statusAt is where its status lies. */
static int32_t record_size(uint32_t code, uint32_t* statusAt)
{
    *statusAt = 0;
    switch (code) {
    case SIM_PORT_BYTE:
        *statusAt = 2;
        return BYTE_RECORD_SIZE;
    case SIM_PORT_COMMAND:
        *statusAt = 2;
        return COMMAND_MIN_SIZE;
    case SIM_PORT_GET_SETTINGS:
    case SIM_PORT_SET_SETTINGS:
        return SETTINGS_BLOCK_SIZE;
    case SIM_PORT_GET_INFO:
        return INFO_BLOCK_SIZE;
    case SIM_PORT_CLAIM:
        return 0;
    default:
        return -1;
    }
}

static int fail(uint32_t* error, uint32_t value)
{
    if (error) {
        *error = value;
    }
    return 0;
}

/* ---- the request ---- */

void sim_port_init(SimPort* port)
{
    memset(port, 0, sizeof *port);
    memcpy(port->info, "SIMPORT", 7);
}

/* The model's own work on a record already in `out`. */
static void serve(SimPort* port, uint32_t code, uint8_t* out)
{
    switch (code) {
    case SIM_PORT_BYTE: {
        uint16_t address = get_u16(out + 8);
        if (get_u16(out) == 1) {
            port->io[address] = out[10];
        } else {
            put_u16(out + 10, port->io[address]);
        }
        break;
    }
    case SIM_PORT_GET_SETTINGS:
        memcpy(out + 4, port->settings, sizeof port->settings);
        break;
    case SIM_PORT_SET_SETTINGS:
        memcpy(port->settings, out + 4, sizeof port->settings);
        break;
    case SIM_PORT_GET_INFO:
        memcpy(out + 4, port->info, sizeof port->info);
        break;
    case SIM_PORT_CLAIM:
        port->claims++;
        break;
    default: /* a command buffer: only its status is the model's */
        break;
    }
}

int sim_port_request(SimPort* port, uint32_t code, void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, uint32_t* returned, uint32_t* error)
{
    uint32_t statusAt;
    int32_t need;
    uint32_t answered = 0;
    int64_t status = 0;
    const SimPortScript* script;
    uint8_t* out = (uint8_t*)output;

    if (returned) {
        *returned = 0;
    }
    if (error) {
        *error = 0;
    }
    log_request(port, code, input, inputSize);

    need = record_size(code, &statusAt);
    if (need < 0) {
        return fail(error, SIM_PORT_INVALID_FUNCTION);
    }
    if (need > 0) {
        if (input == NULL || output == NULL || inputSize < (uint32_t)need ||
            outputSize < (uint32_t)need) {
            return fail(error, SIM_PORT_INVALID_PARAMETER);
        }
        if (code == SIM_PORT_BYTE && get_u16((const uint8_t*)input) > 1) {
            return fail(error, SIM_PORT_INVALID_PARAMETER);
        }
        answered = code == SIM_PORT_COMMAND ? min_u32(inputSize, outputSize) : (uint32_t)need;
    }

    script = pick_script(port, code);
    if (script) {
        if (script->failError != 0) {
            return fail(error, script->failError);
        }
        status = script->status;
    }

    if (answered != 0 && output != input) {
        memmove(out, input, answered);
    }
    /* A claim has no status to refuse with. */
    if (status == 0 || code == SIM_PORT_CLAIM) {
        serve(port, code, out);
    }
    if (answered != 0 && status != SIM_PORT_LEAVE_STATUS) {
        put_u32(out + statusAt, (uint32_t)status);
    }
    if (returned) {
        *returned = answered;
    }
    return 1;
}
