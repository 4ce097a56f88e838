// sequence.cpp - the shared sequence counter.
#include "transfer/sequence.h"

#include "core/shared_state.h"

namespace zevr {
namespace transfer {

uint8_t next_sequence() {
    uint32_t& counter = core::shared().sequence;
    uint32_t current = __atomic_load_n(&counter, __ATOMIC_RELAXED);
    uint32_t next;
    do {
        // Masking first keeps any stored word in range: 63 gives 0, and 0x1FF also gives 0. A
        // failed exchange reloads current, so next is recomputed.
        next = ((current & 0xFF) + 1) % 64;
    } while (!__atomic_compare_exchange_n(&counter, &current, next, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    return static_cast<uint8_t>(next);
}

}  // namespace transfer
}  // namespace zevr
