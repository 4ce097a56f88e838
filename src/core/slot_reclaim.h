// slot_reclaim.h - freeing the slots of processes that ended without closing
// their channels.
//
// An open looks at an owner's liveness only where it decides the open: the
// holder of the very device being opened, or every owner when no slot is free
// (open_close.cpp). Every other taken slot is simply taken, so the common
// open makes no call to the system beyond the device's own.
#ifndef ZEVR_CORE_SLOT_RECLAIM_H
#define ZEVR_CORE_SLOT_RECLAIM_H

#include <stdint.h>

#include "core/shared_state.h"

namespace zevr {
namespace core {

// Frees a slot whose claim is still expected: held as our own opening while
// the share count is cleared, so that a free slot never carries a count.
// False when the slot has changed hands meanwhile; it is then left alone.
bool free_slot_from(SharedSlot& slot, uint64_t expected);

// The process that wrote a claim, as the claim alone tells: its id and start
// tag (a tag of 0: its start time was not known).
struct SlotOwner {
    uint32_t id;
    uint32_t tag;
};
inline SlotOwner owner_of(uint64_t claim) { return SlotOwner{claim_owner(claim), claim_tag(claim)}; }
// Whether that process has ended: one look at the system, none for this
// process's own id (ended when the tag is another's).
bool owner_ended(const SlotOwner& owner);

// Frees every slot of that owner, known to have ended: those whose claim has
// its id and tag.
void reclaim_slots_of(SharedState& state, const SlotOwner& owner);
// Frees every slot whose owner has ended, looking at each distinct owner once.
void reclaim_ended_owners(SharedState& state);

}  // namespace core
}  // namespace zevr

#endif
