// sequence_counts.h - what one shared 6-bit counter hands out: N advances
// from a counter at `start` give the values start+1 .. start+N (mod 64), so
// each value comes up a known number of times. Used by the concurrency tests
// of both builds to check that every block took its value exactly once.
#ifndef ZEVR_TESTS_SEQUENCE_COUNTS_H
#define ZEVR_TESTS_SEQUENCE_COUNTS_H

#include <stdint.h>

#include <string>

namespace zevr_test {

// How often value comes up in blocks advances from start: advance k hands
// out value when k = value - start (mod 64).
inline uint64_t expected_sequence_count(uint32_t start, uint64_t blocks, uint32_t value) {
    const uint64_t first = (value + 64 - start % 64 - 1) % 64 + 1;
    return blocks >= first ? (blocks - first) / 64 + 1 : 0;
}

// One line per value whose count is off; empty when all 64 are right.
inline std::string sequence_count_problems(uint32_t start, uint64_t blocks, const uint64_t (&counts)[64]) {
    std::string problems;
    for (uint32_t value = 0; value < 64; ++value) {
        const uint64_t expected = expected_sequence_count(start, blocks, value);
        if (counts[value] != expected)
            problems += "value " + std::to_string(value) + " came up " + std::to_string(counts[value]) + " times, " +
                        std::to_string(expected) + " expected; ";
    }
    return problems;
}

}  // namespace zevr_test

#endif
