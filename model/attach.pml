/* attach.pml - joining the shared region: the first initialisation, the
 * wait for it with its bound, the takeover from a dead initialiser, and the
 * join again at open of a process that is not joined; with processes that
 * stall, stall for good, die at any step and are followed by others of the
 * same id, a mapping that may fail, and a region that goes away when no
 * process maps it and comes into being again.
 *
 * The region's contents are what the initialisation writes; table.pml
 * checks the channel table itself, whose channels only a joined process
 * holds: so an initialisation that writes while a live process is joined
 * is one that frees that process's channels.
 *
 * Switches (spin -D...): P processes (2); THREADS0 threads of process 0 (2:
 * the loader thread and one more); MAXDEATHS (2); MAXHANGS processes that
 * stall for good (1); MAXTAG incarnations of each id (3); WAIT_LOOKS the
 * looks at initClaim a wait makes before its bound runs out (2);
 * KNOWN_FAULT_STALLED_INITIALISER: a waiter whose bound ran out takes over
 * from an initialiser that is alive, as before the mend.
 *
 * Step                   The code
 * process_attach         process_attach.cpp process_attach: map, then join
 * map_region             platform::map_shared_region (may fail: a descriptor limit, say)
 * join                   process_attach.cpp join: map if no view yet, then join_region
 * join_region            process_attach.cpp join_region: Ready joins; Fresh or an ended
 *                        initialiser: CAS initClaim -> Initialising(self), initialise;
 *                        otherwise wait_for; kInitWaitMs / kOpenWaitMs in all (WAIT_LOOKS looks)
 * initialiser_ended      process_attach.cpp initialiser_ended (our id, or process_alive)
 * wait_for               process_attach.cpp wait_for: until the claim changes or its holder ends
 * initialise             process_attach.cpp initialise: the initial contents, then CAS
 *                        Initialising(self) -> Ready(self)
 * join_at_open           process_attach.cpp join_at_open: NotJoined -> Joining by CAS, join
 *                        with the short wait; another thread waits a bounded while for its
 *                        answer; not joined: ZEVORCommOpen answers -17
 * detach                 process_attach.cpp process_detach: attachCount - 1 when joined, unmap
 * Reaper                 kills a process, stalls one for good, starts one of a dead one's id,
 *                        and lets the region go when no process maps it
 */
#include "claims.pml"

#ifndef P
#define P 2
#endif
#ifndef THREADS0
#define THREADS0 2
#endif
#ifndef MAXDEATHS
#define MAXDEATHS 2
#endif
#ifndef MAXHANGS
#define MAXHANGS 1
#endif
#ifndef MAXTAG
#define MAXTAG 3
#endif
#ifndef WAIT_LOOKS
#define WAIT_LOOKS 2
#endif
#define THREADS (THREADS0 + P - 1)

/* The process-local join state word. */
#define kNotJoined 0
#define kJoining   1
#define kJoined    2

/* ---- the region ---------------------------------------------------------- */
bool regionExists;       /* some mapping holds it; a new one starts zero-filled */
byte ik;                 /* initClaim: kRegionFresh, kRegionInitialising, kRegionReady */
byte iid;                /* initClaim: owner id */
byte itag;               /* initClaim: owner start tag */
bit contents;            /* the initial contents (slots, identification, settings, counters) written */
/* ghost: */
byte initialised;        /* initialisations that reached Ready since the region came into being */

/* ---- the processes ------------------------------------------------------- */
bit alive[P] = 1;
byte ptag[P] = 1;
bit hung[P];             /* stalled for good */
bit mapped[P];
bit attached[P];         /* process_attach has returned: the other threads run */
byte joinState[P];
bit joinedHere[P];       /* joined (counted in attachCount) */
bit waiting[THREADS];    /* ghost: the thread waits (for the initialiser, or for its sibling's join) */
byte processOf[THREADS];
byte deaths, hangs;

/* ---- the properties ------------------------------------------------------ */

/* 2: no live process is joined while the initial contents are written
 * (they would free its channels) */
#if P > 2
#define noLiveProcessJoined (!(alive[0] && joinedHere[0]) && !(alive[1] && joinedHere[1]) && !(alive[2] && joinedHere[2]))
#else
#define noLiveProcessJoined (!(alive[0] && joinedHere[0]) && !(alive[1] && joinedHere[1]))
#endif

/* 5: the initial contents are written only under this process's
 * Initialising claim; and a process joins only a region whose contents are
 * there, initialised once */
#define initClaimIsMine (ik == kRegionInitialising && iid == myId && itag == myTag)
#define regionInitialisedOnce (initialised == 1 && contents)

/* A step of a live thread; a thread of a dead process stops here, before
 * the step, and one of a process stalled for good stays here (end_hung). */
#define LIVE (alive[p] && ptag[p] == myTag)
#define STEP(body) \
    d_step { if :: !LIVE -> zombie = true :: hung[p] -> frozen = true :: else -> body fi }; \
    if :: zombie -> goto restart :: frozen -> goto end_hung :: else -> skip fi
#define STEP_WHEN(guard, body) \
    d_step { !LIVE || hung[p] || (guard); \
             if :: !LIVE -> zombie = true :: hung[p] -> frozen = true :: else -> body fi }; \
    if :: zombie -> goto restart :: frozen -> goto end_hung :: else -> skip fi

/* ---- the steps ------------------------------------------------------------ */

/* The threads of process q: a thread that is killed or stalled for good is
 * not waiting on anyone any more. */
inline not_waiting(q) {
    waiting[0] = waiting[0] && processOf[0] != q;
    waiting[1] = waiting[1] && processOf[1] != q;
#if THREADS > 2
    waiting[2] = waiting[2] && processOf[2] != q;
#endif
#if THREADS > 3
    waiting[3] = waiting[3] && processOf[3] != q;
#endif
}

/* What a process alone knew: a dead one's memory is gone (and the system
 * unmaps its view). */
inline forget_process(q) {
    mapped[q] = 0; attached[q] = 0; joinState[q] = kNotJoined; joinedHere[q] = 0; hung[q] = 0
}

/* platform::map_shared_region: a new region starts zero-filled */
inline map_region() {
    if
    :: STEP(mapped[p] = 1; regionExists = true)
    :: STEP(skip)  /* the mapping failed */
    fi
}

/* initialise: the initial contents under Initialising(self) (one step:
 * nothing reads them before Ready), then Ready by compare-and-swap */
inline initialise() {
    STEP(assert(initClaimIsMine && noLiveProcessJoined); contents = 1);
    STEP(
        if
        :: initClaimIsMine ->
            ik = kRegionReady;
            assert(initialised == 0);
            initialised++;
            joinedHere[p] = 1;
            joined = true
        :: else -> skip  /* taken over meanwhile */
        fi)
}

/* initialiser_ended: our own id is an earlier process's (one thread at a
 * time joins), another id is looked at */
#define initialiser_ended(i, t) ((i) == myId || !process_alive(i, t))

/* join_region: look at initClaim; a Ready region is joined; a Fresh one, or
 * one whose initialiser has ended, is claimed by compare-and-swap and
 * initialised; otherwise wait_for. The whole wait lasts at most WAIT_LOOKS
 * looks (kInitWaitMs at attach, kOpenWaitMs at an open), then the region is
 * left alone. A look reads initClaim and looks at its owner in one step:
 * the owner's death or start between the two commutes with the read. */
inline join_region() {
    STEP(waiting[me] = true);
    do
    :: joined || over -> break
    :: else ->
        STEP(
            k = ik; i = iid; t = itag;
            ended = (k == kRegionFresh || (k == kRegionInitialising && initialiser_ended(i, t)));
            if
            :: k == kRegionReady -> assert(regionInitialisedOnce); joinedHere[p] = 1; joined = true
            :: else -> skip
            fi);
        if
        :: joined -> skip
        :: !joined && ended ->
            /* of several processes only one takes the claim */
            STEP(
                if
                :: ik == k && iid == i && itag == t -> ik = kRegionInitialising; iid = myId; itag = myTag; won = true
                :: else -> skip
                fi;
                waiting[me] = !won);
            if
            :: won -> won = false; initialise(); STEP(waiting[me] = !joined)
            :: else -> skip
            fi;
            over = (!joined && looks >= WAIT_LOOKS)  /* lost to another: look again, bounded */
        :: !joined && !ended ->
            /* wait_for: until the claim changes or its holder has ended, or the time is over */
            do
            :: looks >= WAIT_LOOKS ->
#ifdef KNOWN_FAULT_STALLED_INITIALISER
                ended = true;  /* the bound ran out: the initialiser taken over all the same */
                STEP(
                    if
                    :: ik == k && iid == i && itag == t -> ik = kRegionInitialising; iid = myId; itag = myTag; won = true
                    :: else -> skip
                    fi);
                if
                :: won -> won = false; initialise()
                :: else -> skip
                fi;
                over = !joined;
#else
                over = true;
#endif
                break
            :: looks < WAIT_LOOKS ->
                looks++;  /* yield_briefly */
                STEP(ended = !(ik == k && iid == i && itag == t) || initialiser_ended(i, t));
                if
                :: ended -> break
                :: else -> skip
                fi
            od
        fi;
        k = 0; i = 0; t = 0; ended = false
    od;
    skip;
    STEP(waiting[me] = false);
    looks = 0; over = false
}

/* join: map the region if this process has none yet, then join_region */
inline join() {
    if
    :: !mapped[p] -> map_region()
    :: else -> skip
    fi;
    if
    :: mapped[p] -> join_region()
    :: else -> skip  /* the mapping's error */
    fi
}

/* process_attach: join with the long wait */
inline process_attach() {
    join();
    STEP(joinState[p] = (joined -> kJoined : kNotJoined); attached[p] = 1);
    joined = false
}

/* join_at_open: one thread at a time joins, with the short wait; the others
 * wait a bounded while for its answer and take it as theirs. */
inline join_at_open() {
    STEP(
        if
        :: joinState[p] == kNotJoined -> joinState[p] = kJoining; won = true
        :: else -> skip
        fi);
    if
    :: won ->
        won = false;
        join();
        STEP(joinState[p] = (joined -> kJoined : kNotJoined));
        joined = false
    :: else ->
        STEP(waiting[me] = true);
        do
        :: looks >= WAIT_LOOKS -> break  /* a timeout */
        :: looks < WAIT_LOOKS ->
            looks++;
            STEP(ended = (joinState[p] != kJoining));
            if
            :: ended -> break
            :: else -> skip
            fi
        od;
        skip;
        STEP(waiting[me] = false);
        looks = 0; ended = false
    fi
}

/* ZEVORCommOpen, as far as joining goes: a process that is not joined
 * holds no channel and answers -17; a joined one goes on to the table. */
inline open_channel() {
    join_at_open();
    assert(!LIVE || joinState[p] != kJoined || (mapped[p] && joinedHere[p] && ik == kRegionReady))
}

/* process_detach: attachCount counted down when joined (the count is read
 * by nothing and left out here), the view unmapped */
inline detach() {
    STEP(
        mapped[p] = 0;
        forget_process(p);
        not_waiting(p);
        alive[p] = 0)
}


/* ---- the processes -------------------------------------------------------- */

/* Thread me of process p; the loader thread (first) attaches, the others
 * run once it has. */
proctype Thread(byte p; byte me; bit first) {
    byte myId = id_of(p);
    byte myTag;
    byte k, i, t, looks;
    bool won, ended, joined, over, zombie, frozen;
    goto restart;
end_hung:
    !LIVE;
restart:
    atomic { k = 0; i = 0; t = 0; looks = 0; won = false; ended = false; joined = false; over = false; zombie = false; frozen = false };
end_start:
    atomic { alive[p] && (first || attached[p]) -> myTag = ptag[p] };
    if
    :: first -> process_attach()
    :: else -> skip
    fi;
end_calls:
    do
    :: STEP_WHEN(joinState[p] != kJoined, skip); open_channel()
    :: first -> detach(); goto restart  /* the program ends; one of its id may start later */
    od
}

/* Kills a live process, stalls one for good, starts one of a dead one's id
 * with the next start tag, and lets the region go when nothing maps it. */
inline kill(q) { alive[q] = 0; deaths++; forget_process(q); not_waiting(q) }
inline hang(q) { hung[q] = 1; hangs++; not_waiting(q) }
inline start(q) { alive[q] = 1; ptag[q]++ }

active proctype Reaper() {
end_reaper:
    do
    :: d_step { deaths < MAXDEATHS && alive[0] -> kill(0) }
    :: d_step { deaths < MAXDEATHS && alive[1] -> kill(1) }
#if P > 2
    :: d_step { deaths < MAXDEATHS && alive[2] -> kill(2) }
#endif
    :: d_step { hangs < MAXHANGS && alive[0] && !hung[0] -> hang(0) }
    :: d_step { hangs < MAXHANGS && alive[1] && !hung[1] -> hang(1) }
#if P > 2
    :: d_step { hangs < MAXHANGS && alive[2] && !hung[2] -> hang(2) }
#endif
    :: d_step { !alive[0] && ptag[0] < MAXTAG -> start(0) }
    :: d_step { !alive[1] && ptag[1] < MAXTAG -> start(1) }
#if P > 2
    :: d_step { !alive[2] && ptag[2] < MAXTAG -> start(2) }
#endif
    :: d_step {
           regionExists && !mapped[0] && !mapped[1] && (P < 3 || !mapped[P - 1]) ->
           regionExists = false; ik = kRegionFresh; iid = 0; itag = 0; contents = 0; initialised = 0
       }
    od
}

init {
    atomic {
        processOf[0] = 0; run Thread(0, 0, 1);
#if THREADS0 > 1
        processOf[1] = 0; run Thread(0, 1, 0);
#endif
        processOf[THREADS0] = 1; run Thread(1, THREADS0, 1);
#if P > 2
        processOf[THREADS0 + 1] = 2; run Thread(2, THREADS0 + 1, 1);
#endif
    }
}

/* 5: every attach, and every join at open, ends without an unbounded wait */
#if THREADS == 3
ltl attach_ends { [] ((waiting[0] -> <> !waiting[0]) && (waiting[1] -> <> !waiting[1]) && (waiting[2] -> <> !waiting[2])) }
#elif THREADS == 2
ltl attach_ends { [] ((waiting[0] -> <> !waiting[0]) && (waiting[1] -> <> !waiting[1])) }
#else
ltl attach_ends { [] ((waiting[0] -> <> !waiting[0]) && (waiting[1] -> <> !waiting[1]) && (waiting[2] -> <> !waiting[2]) && (waiting[3] -> <> !waiting[3])) }
#endif
