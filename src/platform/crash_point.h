// crash_point.h - named moments at which a test can end the process on the spot.
//
// A process can die anywhere; these are the moments at which its death leaves
// the shared region in a state no other moment does (a slot taken but without
// its kind, a handle released while its slot is still taken, ...). The
// library marks each with ZEVR_CRASH_POINT. The host build lets the stand-in
// kill the process there (stand_in.h, division 8), so that the survivors'
// view of such a death is tested deterministically; every other build
// compiles the marks to nothing.
#ifndef ZEVR_PLATFORM_CRASH_POINT_H
#define ZEVR_PLATFORM_CRASH_POINT_H

#include <stdint.h>

namespace zevr {
namespace platform {

enum class CrashPoint : uint8_t {
    SlotTaken,          // open: a free slot taken, its kind not stored yet
    ReleasingSlot,      // reclaim or close: the slot held as our opening, its count not yet cleared
    CloseReleased,      // close: the handle or library released, the slot not yet
    PortClaimed,        // open: the port claimed, the local entry not yet published
    TransferAnnounced,  // framed transfer: a chunk's command block written, its data not yet
    RegionRemoving,     // unload of the last mapper: the view gone, the region not yet removed
    OpenDeciding,       // open: the slot names its device, no other holder looked for yet
    ResettingTool,      // reclaim: a dead holder's USB slot held for its reset, the tool not reset yet
    Count
};

#if defined(ZEVR_CRASH_POINTS)
// Returns unless a test armed this point (then the process ends here).
void crash_point(CrashPoint point);
#define ZEVR_CRASH_POINT(point) ::zevr::platform::crash_point(::zevr::platform::CrashPoint::point)
#else
#define ZEVR_CRASH_POINT(point) ((void)0)
#endif

}  // namespace platform
}  // namespace zevr

#endif  // ZEVR_PLATFORM_CRASH_POINT_H
