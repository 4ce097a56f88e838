/*
 * sim_bytes.h - the little-endian byte helpers of the simulators and their
 * self-test.
 *
 * Header-only and free of library calls, so that kernel-mode code (the test
 * driver) can use it as well as the host and Windows programs.
 */
#ifndef SIM_BYTES_H
#define SIM_BYTES_H

#include <stdint.h>

static inline uint32_t get_u32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void put_u32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static inline uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

#endif /* SIM_BYTES_H */
