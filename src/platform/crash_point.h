// crash_point.h - named moments at which a test can end the process on the spot.
//
// A process can die or stall anywhere; these are the moments at which its
// death or stall leaves the shared region in a state no other moment does (a
// slot taken but without its kind, a handle released while its slot is still
// taken, a region half initialised, ...). The library marks each with
// ZEVR_CRASH_POINT. The host build lets the stand-in kill or stall the
// process there (stand_in.h, division 8), and the test build of the DLL
// stalls it there (win32_test_seam.h), so that the others' view of such a
// moment is tested deterministically; the shipped DLL compiles the marks to
// nothing.
#ifndef ZEVR_PLATFORM_CRASH_POINT_H
#define ZEVR_PLATFORM_CRASH_POINT_H

#include <stddef.h>
#include <stdint.h>

namespace zevr {
namespace platform {

enum class CrashPoint : uint8_t {
    SlotTaken,               // open: a free slot taken, its kind not stored yet
    ReleasingSlot,           // reclaim or close: the slot held as our opening, its count not yet cleared
    CloseReleased,           // close: the handle or library released, the slot not yet
    PortClaimed,             // open: the port claimed, the local entry not yet published
    TransferAnnounced,       // framed transfer: a chunk's command block written, its data not yet
    RegionRemoving,          // unload of the last mapper: the view gone, the region not yet removed
    OpenDeciding,            // open: the slot names its device, no other holder looked for yet
    ResettingTool,           // reclaim: a dead holder's USB slot held for its reset, the tool not reset yet
    RegionClaimed,           // initialisation: the region's initClaim ours, nothing written yet
    RegionHalfWritten,       // initialisation: the slots free, the header's values not written yet
    RegionWritten,           // initialisation: the initial contents written, the region not marked ready
    LocalChannelPublishing,  // open: this process's entry of the channel has its kind, not yet its holder count
    Count
};

// The points' names, as tests arm them.
constexpr const char* kCrashPointNames[] = {"slot-taken",          "releasing-slot",     "close-released",
                                            "port-claimed",        "transfer-announced", "region-removing",
                                            "open-deciding",       "resetting-tool",     "region-claimed",
                                            "region-half-written", "region-written",     "local-channel-publishing"};
static_assert(sizeof(kCrashPointNames) / sizeof(kCrashPointNames[0]) == static_cast<size_t>(CrashPoint::Count),
              "a name for every crash point");

#if defined(ZEVR_CRASH_POINTS)
// Returns unless a test armed this point (then the process ends or stalls here).
void crash_point(CrashPoint point);
#define ZEVR_CRASH_POINT(point) ::zevr::platform::crash_point(::zevr::platform::CrashPoint::point)
#else
#define ZEVR_CRASH_POINT(point) ((void)0)
#endif

}  // namespace platform
}  // namespace zevr

#endif  // ZEVR_PLATFORM_CRASH_POINT_H
