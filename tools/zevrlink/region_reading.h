// region_reading.h - one reading of the library's shared region, for status
// and for naming the holder of a busy device: the snapshot and, for each
// taken slot, whether its holder runs and who it is.
#ifndef ZEVRLINK_CLI_REGION_READING_H
#define ZEVRLINK_CLI_REGION_READING_H

#include <string>
#include <vector>

#include "region_snapshot.h"

namespace cli {

struct SlotFacts {
    const SlotView* slot;
    bool live;
    std::string image;  // only for a live owner (a reused id is another program); printable
    std::string started;
};

struct Reading {
    bool present = false;
    bool missing = false;  // no region: no program has the library loaded
    std::string name;      // printable
    std::string error;     // as the system gave it
    RegionSnapshot snapshot = {};
};

// The region mapped (or copied) only while it is read: a mapping kept open
// would keep the region alive after the last program of the library, and the
// next program would find the old contents instead of fresh ones. A region
// that changed size under the reading is read again, a few times.
Reading read_region();

std::vector<SlotFacts> facts_of(const RegionSnapshot& snapshot);

}  // namespace cli

#endif
