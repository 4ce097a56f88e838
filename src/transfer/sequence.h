// sequence.h - the command blocks' sequence counter, shared by every channel
// of every process.
#ifndef ZEVR_TRANSFER_SEQUENCE_H
#define ZEVR_TRANSFER_SEQUENCE_H

#include <stdint.h>

namespace zevr {
namespace transfer {

// Advances the shared counter by one, modulo 64, as one atomic step, and
// returns the new value (0..63).
uint8_t next_sequence();

}  // namespace transfer
}  // namespace zevr

#endif
