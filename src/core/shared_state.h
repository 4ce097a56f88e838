// shared_state.h - the region every process that has the library loaded sees,
// described once for the library and for the programs that look at it
// (zevrlink status and trace, the tests).
//
// Only fixed-width fields live here, laid out identically by 32-bit and 64-bit
// builds, so that both share one channel table. Handles and function addresses
// never do: they mean something only in the process that opened the channel
// and live in that process's LocalChannel table (local_channels.h).
//
// Any change to the layout takes a new kLayoutVersion, and the version is part
// of the region's name, so builds of different layouts never map each other's
// region. Everything a reader finds in the region is untrusted: any process
// can write it.
#ifndef ZEVR_CORE_SHARED_STATE_H
#define ZEVR_CORE_SHARED_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/channel_kind.h"
#include "platform/start_tag.h"

namespace zevr {
namespace core {

#define ZEVR_LAYOUT_VERSION 3
#define ZEVR_LAYOUT_TEXT(version) #version
#define ZEVR_LAYOUT_STRING(version) ZEVR_LAYOUT_TEXT(version)

constexpr uint32_t kLayoutVersion = ZEVR_LAYOUT_VERSION;
// The region's name, which the library gives map_shared_region; the platform
// places it in the session's namespace.
constexpr const char kRegionPlainName[] = "ZEVRLINK.SharedState." ZEVR_LAYOUT_STRING(ZEVR_LAYOUT_VERSION);
// The names the platforms make of it, for the programs that look at the
// region from outside: the Windows mapping in the session's namespace (and
// kRegionPlainName on systems that predate namespaces), and the host
// stand-in's shared memory object with the user id, unless ZEVR_SHARED_NAME
// names another.
constexpr const char kRegionName[] = "Local\\ZEVRLINK.SharedState." ZEVR_LAYOUT_STRING(ZEVR_LAYOUT_VERSION);
constexpr const char kHostRegionNameFormat[] =
    "/zevr-ZEVRLINK.SharedState." ZEVR_LAYOUT_STRING(ZEVR_LAYOUT_VERSION) "-%u";
constexpr uint32_t kDefaultUsbTimeoutMs = 5000;
constexpr size_t kDevicePathSize = 32;
constexpr size_t kIdentificationSize = 40;

// The states of the region's initialisation, as X(name, value):
// kRegionFresh, zero-filled, nobody has started; kRegionInitialising, a
// process is writing the initial contents; kRegionReady. The protocol's
// model compares its own list with this one.
#define ZEVR_INIT_STATES(X)   \
    X(kRegionFresh, 0)        \
    X(kRegionInitialising, 1) \
    X(kRegionReady, 2)

// The kinds of the region's initClaim (see the claim words below): the word
// is 0 while the region is fresh, then make_claim(kRegionInitialising, who)
// while that process writes the initial contents, then make_claim(kRegionReady,
// who). Only a waiter that finds the initialiser ended takes its claim over.
#define ZEVR_INIT_STATE_CONSTANT(name, value) constexpr int32_t name = value;
ZEVR_INIT_STATES(ZEVR_INIT_STATE_CONSTANT)
#undef ZEVR_INIT_STATE_CONSTANT

struct SharedSlot {
    // kind, and the owner's id and start tag, in one word (make_claim), so
    // that taking and releasing a slot is a single compare-and-swap.
    uint64_t claim;
    uint64_t ownerStartTime;  // the owner's start time, written after the claim, for display only
    uint32_t shareCount;      // extra holders of a shared port channel, for readers (the owner counts its own)
    uint32_t reserved;
    union {
        char devicePath[kDevicePathSize];               // kept after close; meaningless in a free slot
        uint32_t devicePathWords[kDevicePathSize / 4];  // the same bytes, as store_path/load_path move them
    };
};

// ---- the call recorder's ring -----------------------------------------------
// Calls are recorded only while a tracer (zevrlink trace) holds the lease:
// `recording` is the one word every call reads when nobody traces. Writers
// reserve a ticket by compare-and-swap of `head`, clear the stamp of ring slot
// ticket % size, fill the record and publish it by storing its stamp last;
// the tracer alone advances `tail`. A full ring drops the record and counts
// it. The lease is in the platform's ticks (platform::ticks).

constexpr uint32_t kTraceRingSize = 1024;  // records; a power of two
constexpr size_t kTraceTextSize = 24;      // bytes of a connection name kept, terminator included
constexpr uint32_t kTraceArgCount = 4;

// TraceRecord.flags
constexpr uint8_t kTraceCaller64 = 1;       // the calling process is a 64-bit one
constexpr uint8_t kTraceErrorOutGiven = 2;  // the caller passed an error-out pointer

struct TraceRecord {
    uint32_t stamp;     // trace_stamp(ticket) once the record is whole; 0 while written
    uint32_t checksum;  // trace_checksum() of everything after it
    uint32_t ticket;
    uint32_t processId;
    uint32_t threadId;
    uint16_t call;  // TraceCall (trace/trace_calls.h)
    uint8_t flags;
    uint8_t argsPresent;  // bit i: args[i] holds a value
    int32_t channel;      // -1 for the calls that take none
    int32_t result;
    uint32_t errorOut;  // the caller's error-out value after the call
    uint32_t reserved;
    uint64_t startTicks;  // the platform's tick count at entry and at return
    uint64_t endTicks;
    uint32_t args[kTraceArgCount];  // per call, see trace/trace_calls.h
    char text[kTraceTextSize];      // the connection name of an open, zero-terminated
};

struct TraceArea {
    uint32_t recording;      // non-zero while a tracer holds the lease
    uint32_t tracerId;       // process id of the tracer, 0 when none
    uint64_t leaseUntil;     // in ticks: calls after it stop the recording
    uint32_t head;           // next ticket a writer takes
    uint32_t tail;           // next ticket the tracer reads
    uint32_t dropped;        // records lost to a full ring, or to a lease run out, since the region began
    uint32_t callsInFlight;  // calls on the traced path that have not published yet, of one lease (below)
    TraceRecord ring[kTraceRingSize];
};

// TraceArea.callsInFlight: the count of calls let in under one tracer's
// lease (low 16 bits) and the number of that lease (high 16 bits). A new
// tracer moves the number on and clears the count in one step; a call takes
// back only the one it added, and only while the number is still the one it
// added it under, so a call of an earlier lease never cancels a later one's.
constexpr uint32_t kInFlightCountMask = 0xFFFFu;
constexpr uint32_t kInFlightLeaseShift = 16;
constexpr uint32_t in_flight_count(uint32_t word) { return word & kInFlightCountMask; }
constexpr uint32_t in_flight_lease(uint32_t word) { return word >> kInFlightLeaseShift; }
// The word of the next lease, with nothing counted yet.
constexpr uint32_t next_in_flight_lease(uint32_t word) {
    return static_cast<uint32_t>((in_flight_lease(word) + 1u) << kInFlightLeaseShift);
}

struct SharedState {
    uint32_t layoutVersion;
    int32_t attachCount;   // joins minus the detaches of joined processes, read by nothing
    uint64_t initClaim;    // kRegionFresh (0), or a claim of kind kRegionInitialising or kRegionReady
    uint64_t ownerModule;  // module handle of the process that initialised the region
    char identification[kIdentificationSize];
    SharedSlot channels[kChannelCount];
    int32_t platformKind;
    uint32_t sequence;      // 0..63, the command blocks' sequence counter
    uint32_t usbTimeoutMs;  // the one USB time-out of the whole system
    uint32_t reserved2;
    TraceArea trace;
};

static_assert(sizeof(SharedSlot) == 56, "slot layout is fixed");
static_assert(offsetof(SharedSlot, devicePath) == 24, "slot layout is fixed");
static_assert(offsetof(SharedState, initClaim) == 8, "region layout is fixed");
static_assert(offsetof(SharedState, ownerModule) == 16, "region layout is fixed");
static_assert(offsetof(SharedState, identification) == 24, "region layout is fixed");
static_assert(offsetof(SharedState, channels) == 64, "region layout is fixed");
static_assert(offsetof(SharedState, platformKind) == 64 + 50 * 56, "region layout is fixed");
static_assert(offsetof(SharedState, trace) == 64 + 50 * 56 + 16, "region layout is fixed");
static_assert(sizeof(TraceRecord) == 96, "trace record layout is fixed");
static_assert(offsetof(TraceRecord, startTicks) == 40, "trace record layout is fixed");
static_assert(offsetof(TraceArea, ring) == 32, "trace layout is fixed");
static_assert(sizeof(SharedState) == 64 + 50 * 56 + 16 + 32 + kTraceRingSize * 96, "region layout is fixed");
static_assert((kTraceRingSize & (kTraceRingSize - 1)) == 0, "ring indices wrap by mask");

// ---- claim words -----------------------------------------------------------
// Every claim word (a slot's claim, the region's initClaim) holds the kind in
// bits 0-7 (as int8_t), the owner's start tag in bits 8-31 and its id in bits
// 32-63: whoever writes a claim writes its whole identity with it, so that a
// later process with the same id never passes for its owner. Ids are never 0,
// so no claim but that of a region nobody has initialised is 0.

constexpr uint64_t make_claim(int32_t kind, uint32_t ownerId, uint32_t ownerTag) {
    return static_cast<uint64_t>(static_cast<uint8_t>(kind)) |
           static_cast<uint64_t>(ownerTag & platform::kStartTagMask) << 8 | static_cast<uint64_t>(ownerId) << 32;
}
constexpr int32_t claim_kind(uint64_t claim) { return static_cast<int8_t>(static_cast<uint8_t>(claim)); }
constexpr uint32_t claim_tag(uint64_t claim) { return static_cast<uint32_t>(claim >> 8) & platform::kStartTagMask; }
constexpr uint32_t claim_owner(uint64_t claim) { return static_cast<uint32_t>(claim >> 32); }
constexpr uint64_t kFreeClaim = make_claim(kFree, 0, 0);

inline uint64_t load_init_claim(const SharedState& state) {
    return __atomic_load_n(&state.initClaim, __ATOMIC_SEQ_CST);
}
inline bool swap_init_claim(SharedState& state, uint64_t expected, uint64_t desired) {
    return __atomic_compare_exchange_n(&state.initClaim, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

inline uint64_t load_claim(const SharedSlot& slot) { return __atomic_load_n(&slot.claim, __ATOMIC_SEQ_CST); }
inline void store_claim(SharedSlot& slot, uint64_t claim) { __atomic_store_n(&slot.claim, claim, __ATOMIC_SEQ_CST); }
inline bool swap_claim(SharedSlot& slot, uint64_t expected, uint64_t desired) {
    return __atomic_compare_exchange_n(&slot.claim, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// The path and start time of a slot are read by opens in other threads and
// processes while its owner writes them: relaxed atomic accesses keep that
// free of data races, and the claim word read around them tells the reader
// whether what it read still belongs to the slot.
// Moved a word at a time: every open compares the path of each taken slot.
inline void store_path(SharedSlot& slot, const char* path) {
    for (size_t i = 0; i < kDevicePathSize / 4; ++i) {
        uint32_t word;
        memcpy(&word, path + 4 * i, sizeof(word));
        __atomic_store_n(&slot.devicePathWords[i], word, __ATOMIC_RELAXED);
    }
}
inline void load_path(const SharedSlot& slot, char* out) {
    for (size_t i = 0; i < kDevicePathSize / 4; ++i) {
        const uint32_t word = __atomic_load_n(&slot.devicePathWords[i], __ATOMIC_RELAXED);
        memcpy(out + 4 * i, &word, sizeof(word));
    }
}

// A path as the duplicate check compares it a word at a time: its bytes up
// to and including the terminator, and a mask of those bytes, so that what
// a slot holds after its own terminator never counts.
struct PathWords {
    uint32_t words[kDevicePathSize / 4];
    uint32_t masks[kDevicePathSize / 4];
    size_t count;  // words that hold the path and its terminator
};
inline PathWords path_words(const char* path) {
    size_t length = 0;
    while (length < kDevicePathSize && path[length]) ++length;
    PathWords key = {};
    key.count = length / 4 + 1 < kDevicePathSize / 4 ? length / 4 + 1 : kDevicePathSize / 4;
    // Only the words that hold the path are built: a path is a few words of
    // a table entry's 65.
    for (size_t i = 0; i < key.count; ++i) {
        uint8_t bytes[4] = {}, mask[4] = {};
        for (size_t b = 0; b < 4; ++b) {
            const size_t at = 4 * i + b;
            if (at < length) bytes[b] = static_cast<uint8_t>(path[at]);
            if (at <= length) mask[b] = 0xFF;  // the terminator counts
        }
        memcpy(&key.words[i], bytes, sizeof(bytes));
        memcpy(&key.masks[i], mask, sizeof(mask));
    }
    return key;
}
// Whether the slot holds that path, byte for byte up to the terminator; the
// first word that differs ends the look.
inline bool path_is(const SharedSlot& slot, const PathWords& key) {
    for (size_t i = 0; i < key.count; ++i) {
        const uint32_t word = __atomic_load_n(&slot.devicePathWords[i], __ATOMIC_RELAXED);
        if ((word & key.masks[i]) != key.words[i]) return false;
    }
    return true;
}

// The stamp of a whole record: odd, so never the 0 of one being written.
constexpr uint32_t trace_stamp(uint32_t ticket) { return (ticket << 1) | 1u; }

// The checksum a trace record carries: of its words after the checksum, so
// that a reader can tell a record torn by a late writer from a whole one.
inline uint32_t trace_checksum(const uint32_t* words) {
    uint32_t sum = 0x9E3779B9u;
    for (size_t i = 2; i < sizeof(TraceRecord) / 4; ++i)
        sum = (sum ^ words[i]) * 0x01000193u + static_cast<uint32_t>(i);
    return sum;
}

// The region in use: the shared mapping once this process has joined it, or
// until then a region of this process alone with the initial contents (on
// which no channel is ever held: every open joins first).
SharedState& shared();

}  // namespace core
}  // namespace zevr

#endif
