/* table.pml - the shared channel table: open, close, the shared port
 * channel, and the reclaim of dead owners' slots, with processes that stall,
 * die at any step and are followed by others of the same id.
 *
 * Every process here is joined to one ready region (attach.pml checks that a
 * process holds a channel only once joined, and that no initialisation
 * writes over a joined process's slots).
 *
 * The callers keep to the header: opens and closes at any time in any
 * thread, one call at a time per channel (so two closes of one channel never
 * overlap), a channel closed once per open that returned it.
 *
 * Switches (spin -D...):
 *   N slots (2); P processes (2); THREADS0 threads of process 0 (1; the
 *   others have one); DEVICES 1 or 2, of kinds KIND0 (kUsbPipe) and KIND1
 *   (kPortDriver); OPENS0/1/2 the devices each process opens (bit d: device
 *   d); MAXREFS opens a process's callers hold at once (2); ROUNDS opens a
 *   thread makes in its process's life (any number); MAXDEATHS (1);
 *   DEVICE_FAULTS (1: a device's open may fail);
 *   KNOWN_FAULT_REUSED_ID: the transitional claims (Opening, Resetting) carry
 *   their owner's id without its start tag, as before the mend;
 *   KNOWN_FAULT_SHARE_BEFORE_PUBLISH: an open publishes the port channel's
 *   holders before its kind, as before the mend;
 *   CLOSES_OVERLAP: callers close one channel in two threads at once (which
 *   the header asks them not to do).
 *
 * Step                   The code
 * any_free_slot          open_close.cpp  any_free_slot
 * take_free_slot         open_close.cpp  take_free_slot: Opening(self), shareCount 0
 * take_slot              open_close.cpp  take_slot: a full table runs reclaim_ended_owners, then once more
 * store_path             shared_state.h  store_path, while the slot is Opening(self)
 * store Deciding         open_close.cpp  open_or_find_holder: store_claim(deciding(kind))
 * find_holder            open_close.cpp  find_holder: claim, path, claim again; the lower slot wins
 * turn to the kind       open_close.cpp  swap_claim(Deciding, kind); lost: free_slot_from, -13
 * open_device            open_close.cpp  open_device / open_port_library, open_failed, publish_local_channel
 * release_slot           open_close.cpp  release_slot (a store of Free)
 * owner_ended            slot_reclaim.cpp owner_ended (one look at the system)
 * reclaim_slots_of       slot_reclaim.cpp reclaim_slots_of (the holder of the very device has ended)
 * reclaim_ended_owners   slot_reclaim.cpp reclaim_ended_owners (a full table)
 * reclaim                slot_reclaim.cpp reclaim: a USB or Resetting slot goes through reset_and_free
 * reset_and_free         slot_reclaim.cpp reset_and_free: Resetting(self), the tool reset, free_slot_from
 * free_slot_from         slot_reclaim.cpp free_slot_from: Opening(self), shareCount 0, Free
 * share_local_channel    open_close.cpp  share_local_channel: holders + 1, then the mirror shareCount
 * last_holder_lets_go    open_close.cpp  last_holder_lets_go: holders - 1, then the mirror
 * close_channel          open_close.cpp  close_channel, forget_local_channel
 * Reaper                 a process killed at any step (its memory lost), or one of a dead one's id started
 * Checker                after every process has died, a new one of process 0's id opens every device
 *
 * A process dies between any two steps: the Reaper clears its memory at once,
 * and each of its threads stops at its next write (the WRITE steps below),
 * before that write; what it reads meanwhile changes nothing.
 */
#include "claims.pml"

#ifndef N
#define N 2
#endif
#ifndef P
#define P 2
#endif
#ifndef THREADS0
#define THREADS0 1
#endif
#ifndef DEVICES
#define DEVICES 1
#endif
#ifndef MAXDEATHS
#define MAXDEATHS 1
#endif
#ifndef MAXREFS
#define MAXREFS 2
#endif
#ifndef ROUNDS
#define ROUNDS 255  /* opens a thread makes in its process's life (255: any number) */
#endif
#ifndef DEVICE_FAULTS
#define DEVICE_FAULTS 1
#endif
#ifndef CLOSES_OVERLAP
#define CLOSES_OVERLAP 0
#endif
#ifndef KIND0
#define KIND0 kUsbPipe
#endif
#ifndef KIND1
#define KIND1 kPortDriver
#endif
#ifndef OPENS0
#define OPENS0 3
#endif
#ifndef OPENS1
#define OPENS1 3
#endif
#ifndef OPENS2
#define OPENS2 3
#endif

#define kindOf(d) ((d) == 0 -> KIND0 : KIND1)
#define opens_of(p) ((p) == 0 -> OPENS0 : ((p) == 1 -> OPENS1 : OPENS2))
/* The path of a slot that holds no device. The code keeps a freed slot's
 * path; nothing reads the path of a slot that is not of an open kind,
 * Deciding or Resetting, so the model clears it on the way to Free. */
#define NOPATH DEVICES
#define NONE 255         /* no channel */
#define kHeldBy 100      /* open_or_find_holder: the port is held by channel result - kHeldBy */
#define PENDING 127

/* The start tag a claim of that kind carries. */
#ifdef KNOWN_FAULT_REUSED_ID
#define tag_for(kind, t) (((kind) == kOpening || (kind) == kResetting) -> 0 : (t))
#else
#define tag_for(kind, t) (t)
#endif

/* ---- the region ---------------------------------------------------------- */
short ck[N] = kFree;     /* claim: kind */
byte cid[N];             /* claim: owner id */
byte ctag[N];            /* claim: owner start tag */
byte path[N] = NOPATH;   /* devicePath */
byte share[N];           /* shareCount */

/* ---- the processes ------------------------------------------------------- */
bit alive[P] = 1;
byte ptag[P] = 1;
short lkind[P * N] = kFree;  /* LocalChannel.kind */
byte lholders[P * N];        /* LocalChannel.holders */
/* The callers: */
byte callerRefs[P * N];      /* opens of the channel not yet closed */
bit closing[P * N];          /* a close of the channel runs */
byte refs[P];                /* channels held and opens running */
byte busy[P];                /* threads inside a call */
byte deaths;
bool endgame;

/* ---- the properties, checked after every write to what they read -------- */

/* 1: a device path is held by at most one slot (a dead holder's USB slot
 * held for its reset counts); the port channel's holders share one slot. */
#define holds(s, d) (path[s] == (d) && (ck[s] == kindOf(d) || (kindOf(d) == kUsbPipe && ck[s] == kResetting)))
#if N > 2
#define holders_of(d) (holds(0, d) + holds(1, d) + holds(2, d))
#else
#define holders_of(d) (holds(0, d) + holds(1, d))
#endif
#define oneHolderPerDevice (holders_of(0) <= 1 && (DEVICES < 2 || holders_of(1) <= 1))

/* 2: a channel that a live process holds is its own in the region */
#define own(q, s) (!alive[q] || lkind[(q) * N + (s)] == kFree || \
    (ck[s] == lkind[(q) * N + (s)] && cid[s] == id_of(q) && ctag[s] == ptag[q]))
#if N > 2
#define owns_all(q) (own(q, 0) && own(q, 1) && own(q, 2))
#else
#define owns_all(q) (own(q, 0) && own(q, 1))
#endif
#if P > 2
#define liveChannelsStayTheirOwners (owns_all(0) && owns_all(1) && owns_all(2))
#else
#define liveChannelsStayTheirOwners (owns_all(0) && owns_all(1))
#endif

/* 3 */
#define no_count(s) (ck[s] != kFree || share[s] == 0)
#if N > 2
#define noFreeSlotCarriesAShareCount (no_count(0) && no_count(1) && no_count(2))
#else
#define noFreeSlotCarriesAShareCount (no_count(0) && no_count(1))
#endif

inline check_table() {
    assert(oneHolderPerDevice);
    assert(liveChannelsStayTheirOwners);
    assert(noFreeSlotCarriesAShareCount)
}

#define CLAIM_IS(s, k, i, t) (ck[s] == (k) && cid[s] == (i) && ctag[s] == (t))
#define held_here(s) (lkind[p * N + (s)] != kFree)

/* A step that writes, done only while this thread's process lives: a thread
 * of a process that has died stops here, before the write. */
#define LIVE (alive[p] && ptag[p] == myTag)
#define WRITE(body) \
    d_step { if :: !LIVE -> zombie = true :: else -> body fi }; \
    if :: zombie -> goto restart :: else -> skip fi
/* The same, taken only when guard holds (or to stop). */
#define WHEN(guard, body) \
    d_step { !LIVE || (guard); if :: !LIVE -> zombie = true :: else -> body fi }; \
    if :: zombie -> goto restart :: else -> skip fi

/* ---- the steps, one inline per function of the code --------------------- */

/* slot_reclaim.cpp free_slot_from. The share count is cleared in the step
 * that takes the slot as Opening(self): no step reads it in between, and
 * the slot is not free meanwhile. */
inline free_slot_from(s, ek, ei, et, freed) {
    WRITE(
        if
        :: CLAIM_IS(s, ek, ei, et) ->
            ck[s] = kOpening; cid[s] = myId; ctag[s] = tag_for(kOpening, myTag); share[s] = 0; freed = true
        :: else -> freed = false
        fi;
        check_table());
    if
    :: freed -> WRITE(ck[s] = kFree; cid[s] = 0; ctag[s] = 0; path[s] = NOPATH; check_table())
    :: else -> skip
    fi
}

/* slot_reclaim.cpp reset_and_free: held as Resetting(self) while the tool
 * of the path it names is reset, then freed. */
inline reset_and_free(s, ek, ei, et) {
    WRITE(
        if
        :: CLAIM_IS(s, ek, ei, et) ->
            ck[s] = kResetting; cid[s] = myId; ctag[s] = tag_for(kResetting, myTag); won = true
        :: else -> won = false
        fi;
        check_table());
    if
    :: won ->
        won = false;
        skip;  /* load_path, create_file, the reset request, close_handle */
        free_slot_from(s, kResetting, myId, tag_for(kResetting, myTag), freed)
    :: else -> skip
    fi
}

/* slot_reclaim.cpp reclaim */
inline reclaim(s, ek, ei, et) {
    if
    :: ek == kUsbPipe || ek == kResetting -> reset_and_free(s, ek, ei, et)
    :: else -> free_slot_from(s, ek, ei, et, freed)
    fi;
    freed = false
}

/* slot_reclaim.cpp owner_ended: our own id has ended only under another tag */
inline owner_ended(oi, ot, ended) {
    d_step {
        if
        :: oi == myId -> ended = (ot != 0 && ot != myTag)
        :: else -> ended = !process_alive(oi, ot)
        fi
    }
}

/* slot_reclaim.cpp reclaim_slots_of: the slots under that id and tag (every
 * slot under the id when the owner is known by its id alone). */
inline reclaim_slots_of(oi, ot) {
    i3 = 0;
    do
    :: i3 < N ->
        d_step {
            if
            :: held_here(i3) -> rk = kFree
            :: else -> rk = ck[i3]; ri = cid[i3]; rt = ctag[i3]
            fi
        };
        if
        :: rk != kFree && ri == oi && (ot == 0 || rt == ot) -> reclaim(i3, rk, ri, rt)
        :: else -> skip
        fi;
        d_step { i3++; rk = 0; ri = 0; rt = 0 }
    :: else -> break
    od;
    i3 = 0
}

/* slot_reclaim.cpp reclaim_ended_owners: every slot whose owner has ended.
 * The code keeps each owner's verdict for the scan: a verdict "ended" stays
 * true (a tag is never reused), one "alive" only frees less, so a look per
 * slot covers it. */
inline reclaim_ended_owners() {
    i4 = 0;
    do
    :: i4 < N ->
        d_step {
            if
            :: held_here(i4) -> rk = kFree
            :: else -> rk = ck[i4]; ri = cid[i4]; rt = ctag[i4]
            fi
        };
        if
        :: rk != kFree ->
            owner_ended(ri, rt, ended);
            if
            :: ended -> ended = false; reclaim(i4, rk, ri, rt)
            :: else -> skip
            fi
        :: else -> skip
        fi;
        d_step { i4++; rk = 0; ri = 0; rt = 0 }
    :: else -> break
    od;
    i4 = 0
}

/* open_close.cpp any_free_slot: one slot read at a time */
inline any_free_slot(found) {
    found = false;
    do
    :: d_step { i5 < N && !found -> found = (ck[i5] == kFree); i5++ }
    :: else -> break
    od;
    i5 = 0
}

/* open_close.cpp take_free_slot: the lowest free slot that this process
 * does not hold, as Opening(self), its share count 0 (one step: see
 * free_slot_from). */
inline take_free_slot(ch) {
    ch = NONE;
    do
    :: i1 < N && ch == NONE ->
        WRITE(
            if
            :: !held_here(i1) && ck[i1] == kFree ->
                ck[i1] = kOpening; cid[i1] = myId; ctag[i1] = tag_for(kOpening, myTag); share[i1] = 0; ch = i1;
                check_table()
            :: else -> skip
            fi;
            i1++)
    :: else -> break
    od;
    i1 = 0
}

/* open_close.cpp take_slot */
inline take_slot(ch) {
    take_free_slot(ch);
    if
    :: ch == NONE ->
        reclaim_ended_owners();
        take_free_slot(ch)
    :: else -> skip
    fi
}

/* open_close.cpp find_holder: the lowest other slot that holds the device
 * (a USB slot held for its reset included), or that decides on it in a
 * lower slot; a higher one deciding on it is turned back to Opening, its
 * owner's id and tag kept. */
inline find_holder(mine, k, d) {
    holder = NONE;
    do
    :: i2 >= N || holder != NONE -> break
    :: i2 < N && holder == NONE && i2 == mine -> i2++
    :: i2 < N && holder == NONE && i2 != mine ->
        d_step { fk = ck[i2]; fo = cid[i2]; ft = ctag[i2] };
        if
        :: fk != k && fk != deciding(k) && !(k == kUsbPipe && fk == kResetting) -> d_step { i2++; fk = 0; fo = 0; ft = 0 }
        :: else ->
            same = (path[i2] == d);
            if
            :: !CLAIM_IS(i2, fk, fo, ft) -> same = false  /* changed hands meanwhile: look again */
            :: else ->
                if
                :: !same -> d_step { i2++; fk = 0; fo = 0; ft = 0 }
                :: same && (fk != deciding(k) || i2 < mine) -> d_step { holder = i2; same = false }
                :: same && fk == deciding(k) && i2 > mine ->
                    same = false;
                    WRITE(
                        if
                        :: held_here(i2) -> holder = i2
                        :: !held_here(i2) && CLAIM_IS(i2, fk, fo, ft) ->
                            ck[i2] = kOpening; ctag[i2] = tag_for(kOpening, ft); i2++; fk = 0; fo = 0; ft = 0;
                            check_table()
                        :: else -> skip  /* the swap failed: look again */
                        fi)
                fi
            fi
        fi
    od;
    i2 = 0
}

/* open_close.cpp release_slot */
inline release_slot(s) {
    WRITE(ck[s] = kFree; cid[s] = 0; ctag[s] = 0; path[s] = NOPATH; check_table())
}

/* open_close.cpp open_device / open_port_library (the device opened, or
 * open_failed), then publish_local_channel: the kind, then the holders of a
 * port channel, so that a share that counts itself in finds the entry whole
 * (before the mend the holders went first: a share could count itself into
 * an entry whose kind was not there yet, and its channel answered -1). */
inline open_device(ch, k, result) {
    if
    :: DEVICE_FAULTS && !endgame ->
        release_slot(ch);
        result = ZEVR_ERR_OPEN
    :: true ->
#ifndef KNOWN_FAULT_SHARE_BEFORE_PUBLISH
        WRITE(lkind[p * N + ch] = k; check_table());
        if
        :: k == kPortDriver -> WRITE(lholders[p * N + ch] = 1)
        :: else -> skip
        fi;
#else
        if
        :: k == kPortDriver -> WRITE(lholders[p * N + ch] = 1)
        :: else -> skip
        fi;
        WRITE(lkind[p * N + ch] = k; check_table());
#endif
        result = ch
    fi
}

/* open_close.cpp open_or_find_holder */
inline open_or_find_holder(d, result) {
    k = kindOf(d);
    any_free_slot(found);
    if
    :: !found ->
        reclaim_ended_owners();
        any_free_slot(found)
    :: else -> skip
    fi;
    if
    :: !found -> result = ZEVR_ERR_NO_SLOT
    :: else ->
        found = false;
        result = PENDING;
        do
        :: result == PENDING ->
            take_slot(ch);
            if
            :: ch == NONE -> result = ZEVR_ERR_NO_SLOT
            :: else ->
                WRITE(path[ch] = d; check_table());  /* store_path */
                WRITE(ck[ch] = deciding(k); cid[ch] = myId; ctag[ch] = myTag; check_table());
                find_holder(ch, k, d);
                if
                :: holder == NONE ->
                    /* an open deciding in a lower slot may have turned this one back */
                    WRITE(
                        if
                        :: CLAIM_IS(ch, deciding(k), myId, myTag) -> ck[ch] = k; won = true
                        :: else -> won = false
                        fi;
                        check_table());
                    if
                    :: won -> won = false; open_device(ch, k, result)
                    :: else ->
                        free_slot_from(ch, kOpening, myId, tag_for(kOpening, myTag), freed);
                        freed = false;
                        result = ZEVR_ERR_BUSY
                    fi
                :: else ->
                    d_step { ho = fo; ht = ft; fk = 0; fo = 0; ft = 0 };
                    release_slot(ch);
                    /* the holder of this very device is the one owner whose liveness decides */
                    if
                    :: !held_here(holder) && round < N ->
                        owner_ended(ho, ht, ended);
                        if
                        :: ended -> ended = false; reclaim_slots_of(ho, ht); round++
                        :: else -> result = (k == kPortDriver -> kHeldBy + holder : ZEVR_ERR_BUSY)
                        fi
                    :: else -> result = (k == kPortDriver -> kHeldBy + holder : ZEVR_ERR_BUSY)
                    fi;
                    d_step { holder = NONE; ho = 0; ht = 0 }
                fi
            fi;
            ch = NONE
        :: else -> break
        od;
        round = 0
    fi;
    found = false; k = 0
}

/* open_close.cpp share_local_channel: one more holder of this process's
 * port channel unless its last holder has let go; then the region's mirror. */
inline share_local_channel(c, shared) {
    h = lholders[p * N + c];
    do
    :: h == 0 -> shared = false; break
    :: h > 0 ->
        WRITE(
            if
            :: lholders[p * N + c] == h -> lholders[p * N + c] = h + 1; shared = true
            :: else -> h = lholders[p * N + c]; shared = false
            fi);
        if
        :: shared -> break
        :: else -> skip
        fi
    od;
    if
    :: shared -> WRITE(share[c] = h; check_table())
    :: else -> skip
    fi;
    h = 0
}

/* ZEVORCommOpen: the search, then the share step (the options ask to share) */
inline open_channel(d, result) {
    open_or_find_holder(d, result);
    if
    :: result >= kHeldBy ->
        c = result - kHeldBy;
        share_local_channel(c, won);
        result = (won -> c : ZEVR_ERR_BUSY);
        won = false; c = 0
    :: else -> skip
    fi
}

/* open_close.cpp last_holder_lets_go */
inline last_holder_lets_go(c, last) {
    h = lholders[p * N + c];
    do
    :: h == 0 -> break
    :: h > 0 ->
        WRITE(
            if
            :: lholders[p * N + c] == h -> lholders[p * N + c] = h - 1; ok = true
            :: else -> h = lholders[p * N + c]; ok = false
            fi);
        if
        :: ok -> break
        :: else -> skip
        fi
    od;
    /* the callers hold an open of the channel: it was open (unless this
     * thread's process has died and its memory is gone) */
    assert(ok || !LIVE);
    if
    :: h > 1 -> WRITE(share[c] = h - 2; check_table())
    :: else -> skip
    fi;
    last = (h == 1);
    h = 0; ok = false
}

/* open_close.cpp close_channel: the local entry decides; the last holder
 * releases the handle, forgets the entry and frees the slot. */
inline close_channel(c) {
    d_step {
        kind = lkind[p * N + c];
        /* the callers still hold it: nothing else took it from this process */
        assert(!LIVE || is_open_kind(kind))
    };
    last = true;
    if
    :: kind == kPortDriver -> last_holder_lets_go(c, last)
    :: else -> skip
    fi;
    if
    :: last ->
        last = false;
        skip;  /* close_handle or free_library */
        WRITE(lkind[p * N + c] = kFree; lholders[p * N + c] = 0; check_table());  /* forget_local_channel */
        free_slot_from(c, kind, myId, myTag, freed);
        /* a live process's slot never changed hands */
        assert(freed);
        freed = false
    :: else -> skip
    fi;
    kind = 0
}

/* ---- the processes -------------------------------------------------------- */

#define LOCALS \
    byte myId = id_of(p); \
    byte myTag; \
    short k, kind, result; \
    byte ch = NONE, holder = NONE, round, h, c, d; \
    byte i1, i2, i3, i4, i5; \
    short fk, rk; \
    byte fo, ft, ho, ht, ri, rt; \
    bool found, won, freed, ended, same, ok, last, zombie; \
    byte opened

/* A new process starts with nothing of the old one's. */
#define RESET_LOCALS \
    k = 0; kind = 0; result = 0; ch = NONE; holder = NONE; round = 0; h = 0; c = 0; d = 0; \
    i1 = 0; i2 = 0; i3 = 0; i4 = 0; i5 = 0; fk = 0; rk = 0; \
    fo = 0; ft = 0; ho = 0; ht = 0; ri = 0; rt = 0; \
    found = false; won = false; freed = false; ended = false; same = false; ok = false; last = false; \
    zombie = false; opened = 0

/* Property 4: with every other process dead for good and nothing held,
 * every device opens at the first try (no -13 for good, and a full table of
 * dead owners gives a slot). */
inline open_every_device() {
    open_channel(0, result);
    assert(result >= 0 && result < N);
#if DEVICES > 1
    open_channel(1, result);
    assert(result >= 0 && result < N);
#endif
    printf("MSC: every device opened once the others had died\n")
}

#define others_dead(p) ((p == 0 || !alive[0]) && (p == 1 || !alive[1]) && (P < 3 || p == 2 || !alive[P - 1]))

/* A thread of process p: opens and closes at random until its process dies;
 * once every other process has died for good, a thread of a process that
 * holds nothing opens every device. */
proctype Thread(byte p) {
    LOCALS;
restart:
    atomic { RESET_LOCALS };
end_start:
    atomic { alive[p] && !endgame -> myTag = ptag[p] };
end_calls:
    do
    :: WHEN(!endgame && opens_of(p) != 0 && refs[p] < MAXREFS && opened < ROUNDS, refs[p]++; busy[p]++; opened = opened + (ROUNDS < 255));
        if
        :: opens_of(p) & 1 -> d = 0
        :: DEVICES > 1 && (opens_of(p) & 2) -> d = 1
        fi;
        open_channel(d, result);
        WRITE(
            if
            :: result >= 0 -> callerRefs[p * N + result]++
            :: else -> refs[p]--
            fi;
            busy[p]--;
            result = 0; d = 0)
    :: WHEN(callerRefs[p * N + 0] > 0 && (CLOSES_OVERLAP || !closing[p * N + 0]),
            callerRefs[p * N + 0]--; refs[p]--; busy[p]++; closing[p * N + 0] = 1; c = 0);
        close_channel(c);
        WRITE(busy[p]--; closing[p * N + c] = 0; c = 0)
    :: WHEN(callerRefs[p * N + 1] > 0 && (CLOSES_OVERLAP || !closing[p * N + 1]),
            callerRefs[p * N + 1]--; refs[p]--; busy[p]++; closing[p * N + 1] = 1; c = 1);
        close_channel(c);
        WRITE(busy[p]--; closing[p * N + c] = 0; c = 0)
#if N > 2
    :: WHEN(callerRefs[p * N + 2] > 0 && (CLOSES_OVERLAP || !closing[p * N + 2]),
            callerRefs[p * N + 2]--; refs[p]--; busy[p]++; closing[p * N + 2] = 1; c = 2);
        close_channel(c);
        WRITE(busy[p]--; closing[p * N + c] = 0; c = 0)
#endif
    :: WHEN(!endgame && others_dead(p) && refs[p] == 0 && busy[p] == 0, endgame = true);
        open_every_device();
end_checked:
        false
    od
}

/* Clears what a process alone knew: a dead one's memory is gone. */
inline forget_process(q) {
    lkind[q * N + 0] = kFree; lholders[q * N + 0] = 0; callerRefs[q * N + 0] = 0; closing[q * N + 0] = 0;
    lkind[q * N + 1] = kFree; lholders[q * N + 1] = 0; callerRefs[q * N + 1] = 0; closing[q * N + 1] = 0;
#if N > 2
    lkind[q * N + 2] = kFree; lholders[q * N + 2] = 0; callerRefs[q * N + 2] = 0; closing[q * N + 2] = 0;
#endif
    refs[q] = 0;
    busy[q] = 0
}

/* Kills a live process at any step, or starts one of a dead one's id with
 * the next start tag (ids are reused; start tags are not). */
active proctype Reaper() {
end_reaper:
    do
    :: d_step { !endgame && deaths < MAXDEATHS && alive[0] -> alive[0] = 0; deaths++; forget_process(0) }
    :: d_step { !endgame && deaths < MAXDEATHS && alive[1] -> alive[1] = 0; deaths++; forget_process(1) }
#if P > 2
    :: d_step { !endgame && deaths < MAXDEATHS && alive[2] -> alive[2] = 0; deaths++; forget_process(2) }
#endif
    :: d_step { !endgame && !alive[0] -> alive[0] = 1; ptag[0]++ }
    :: d_step { !endgame && !alive[1] -> alive[1] = 1; ptag[1]++ }
#if P > 2
    :: d_step { !endgame && !alive[2] -> alive[2] = 1; ptag[2]++ }
#endif
    od
}

/* Once every process has died, a new process of process 0's id (another
 * start tag) opens every device. */
active proctype Checker() {
    byte p = 0;
    LOCALS;
end_waiting:
    d_step {
        !endgame && !alive[0] && !alive[1] && (P < 3 || !alive[P - 1]);
        endgame = true;
        ptag[0]++;
        alive[0] = 1;
        forget_process(0);
        myTag = ptag[0]
    };
    open_every_device();
    goto done;
restart:
    assert(false);  /* nothing kills this one */
done:
    skip
}

init {
    atomic {
        run Thread(0);
#if THREADS0 > 1
        run Thread(0);
#endif
        run Thread(1);
#if P > 2
        run Thread(2);
#endif
    }
}
