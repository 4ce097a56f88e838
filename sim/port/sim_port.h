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
 *
 * Buffers: the request is read from `input` and answered in `output`; when
 * they differ, the caller's bytes are first copied over (a command buffer:
 * min(inputSize, outputSize) bytes), so the answer always carries the caller's
 * other bytes. Both sizes must hold the whole record (at least 6 bytes for a
 * command buffer), else the request fails with 87; a byte record whose
 * direction is neither 0 nor 1 fails with 87 too. *returned is the number of
 * bytes answered in `output` (0 on failure and for a claim).
 *
 * Scripts: only requests that pass those checks count. Every active script
 * whose code matches counts the request against its skip; the first (in slot
 * order) whose skip is used up answers it and counts it against its count.
 * A script with failError fails the request, leaving the buffers and the
 * model alone. A script with a status other than 0 (SIM_PORT_LEAVE_STATUS
 * included) is a refusal: nothing is done but writing that status (a claim,
 * having no status, is still counted).
 *
 * The log holds every request, refused or not, as it arrived.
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
#define SIM_PORT_ALWAYS 0xFFFFFFFFu /* a script count that never runs out */
#define SIM_PORT_INVALID_FUNCTION 1u
#define SIM_PORT_INVALID_PARAMETER 87u
#define SIM_PORT_LOG_SIZE 64
#define SIM_PORT_LOG_BYTES 32

/* One scripted answer, applied to the next requests of one code (0 = any code). */
typedef struct SimPortScript {
    uint32_t code;
    uint32_t skip;      /* requests of that code to pass normally first */
    uint32_t count;     /* requests the script then applies to; 0 = inactive,
                           SIM_PORT_ALWAYS = all */
    uint32_t failError; /* non-zero: the request fails with this system error */
    int64_t status;     /* else: status to write, low 32 bits (SIM_PORT_LEAVE_STATUS
                           leaves it) */
} SimPortScript;

typedef struct SimPortLogEntry {
    uint32_t code;
    uint32_t inputSize;
    uint8_t input[SIM_PORT_LOG_BYTES]; /* first bytes of the input as received; zeros
                                          past inputSize or for a null input */
} SimPortLogEntry;

#define SIM_PORT_SCRIPTS 8

typedef struct SimPort {
    uint8_t io[65536];    /* one byte per I/O port address */
    uint8_t info[32];     /* answered by SIM_PORT_GET_INFO */
    uint8_t settings[21]; /* stored by SET_SETTINGS, answered by GET_SETTINGS */
    uint32_t claims;      /* successful SIM_PORT_CLAIM requests */
    SimPortScript scripts[SIM_PORT_SCRIPTS];
    SimPortLogEntry log[SIM_PORT_LOG_SIZE];
    uint32_t requests; /* total requests seen; log holds the last SIM_PORT_LOG_SIZE */
} SimPort;

/* Clears the whole model; info becomes "SIMPORT" and zeros, settings zeros. */
void sim_port_init(SimPort* port);

/* One request. Returns 1 on success, 0 with *error set when it fails. A
 * request with an unknown code or a buffer too small for its record fails with
 * error 1 (invalid function) or 87 (invalid parameter). */
int sim_port_request(SimPort* port, uint32_t code, void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, uint32_t* returned, uint32_t* error);

/* Adds a copy of a script to a free slot (one whose count is 0); returns 0 when
 * all slots are in use. A script with count 0 is not added (returns 1). */
int sim_port_script(SimPort* port, const SimPortScript* script);
void sim_port_clear_scripts(SimPort* port);

/* The i-th most recent request (0 = newest), or null. */
const SimPortLogEntry* sim_port_recent(const SimPort* port, uint32_t i);

#ifdef __cplusplus
}
#endif

#endif /* SIM_PORT_H */
