/*
 * sim_port.h - a simulated parallel-port driver.
 *
 * One portable model, plain C with no allocation and no library calls beyond
 * memcpy/memset, serving the Linux stand-in platform, the Windows test driver
 * and the stand-in port access library alike.
 *
 * Requests (I/O control codes of the port driver; every buffer is input and
 * output at once):
 *   SIM_PORT_BYTE      0xA4102400  12-byte byte record: direction u16 at 0
 *                      (1 write, 0 read), status u32 at 2, reserved u16 at 6,
 *                      port u16 at 8, data u16 at 10. Writes store the low 8
 *                      bits of data at io[port]; reads return io[port] in data.
 *   SIM_PORT_COMMAND   0xA4102404  command buffer of any length >= 6; status
 *                      u32 at bytes 2..5. The model leaves every other byte.
 *   SIM_PORT_GET_SETTINGS 0xA4102408  25-byte settings block: status at 0,
 *                      21 bytes of settings at 4 (the model's stored copy).
 *   SIM_PORT_SET_SETTINGS 0xA410240C  stores the 21 bytes at 4.
 *   SIM_PORT_GET_INFO  0xA4102410  36-byte info block: status at 0, 32 bytes of
 *                      information at 4 ("SIMPORT" then zeros by default).
 *   SIM_PORT_CLAIM     0xA4102414  no buffers.
 * On success the model writes status 0 into the record, block or buffer,
 * unless a scripted status says otherwise (another value, or
 * SIM_PORT_LEAVE_STATUS to leave the caller's preset in place).
 */
#ifndef SIM_PORT_H
#define SIM_PORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_PORT_BYTE 0xA4102400u
#define SIM_PORT_COMMAND 0xA4102404u
#define SIM_PORT_GET_SETTINGS 0xA4102408u
#define SIM_PORT_SET_SETTINGS 0xA410240Cu
#define SIM_PORT_GET_INFO 0xA4102410u
#define SIM_PORT_CLAIM 0xA4102414u

#define SIM_PORT_LEAVE_STATUS ((int64_t)0x100000000ll)
#define SIM_PORT_LOG_SIZE 64
#define SIM_PORT_LOG_BYTES 32

/* One scripted answer, applied to the next requests of one code (0 = any code). */
typedef struct SimPortScript {
    uint32_t code;
    uint32_t skip;          /* requests of that code to pass normally first */
    uint32_t count;         /* requests the script then applies to; 0 = inactive */
    uint32_t failError;     /* non-zero: the request fails with this system error */
    int64_t status;         /* else: status to write (SIM_PORT_LEAVE_STATUS leaves it) */
} SimPortScript;

typedef struct SimPortLogEntry {
    uint32_t code;
    uint32_t inputSize;
    uint8_t input[SIM_PORT_LOG_BYTES];  /* first bytes of the input as received */
} SimPortLogEntry;

#define SIM_PORT_SCRIPTS 8

typedef struct SimPort {
    uint8_t io[65536];
    uint8_t info[32];
    uint8_t settings[21];
    uint32_t claims;
    SimPortScript scripts[SIM_PORT_SCRIPTS];
    SimPortLogEntry log[SIM_PORT_LOG_SIZE];
    uint32_t requests;  /* total requests seen; log holds the last SIM_PORT_LOG_SIZE */
} SimPort;

void sim_port_init(SimPort* port);

/* One request. Returns 1 on success, 0 with *error set when it fails. A
 * request with an unknown code or a buffer too small for its record fails with
 * error 1 (invalid function) or 87 (invalid parameter). */
int sim_port_request(SimPort* port, uint32_t code, void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, uint32_t* returned, uint32_t* error);

/* Adds a script; returns 0 when all slots are in use. */
int sim_port_script(SimPort* port, const SimPortScript* script);
void sim_port_clear_scripts(SimPort* port);

/* The i-th most recent request (0 = newest), or null. */
const SimPortLogEntry* sim_port_recent(const SimPort* port, uint32_t i);

#ifdef __cplusplus
}
#endif

#endif /* SIM_PORT_H */
