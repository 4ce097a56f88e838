// sim_world.h - a fresh simulated system with one device of every kind, the
// library attached to a shared region of its own, and the audit that tells
// whether every handle, library and slot the library took is still accounted
// for by an open channel.
#ifndef ZEVR_RELIABILITY_SIM_WORLD_H
#define ZEVR_RELIABILITY_SIM_WORLD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "device_paths.h"
#include "standin/stand_in.h"
#include "test_region.h"

namespace zevr_rel {

namespace standin = zevr::standin;

// Where the parallel-port channel goes: the port driver, or the port access
// library of the 9x 4.0 platform.
enum class Route { Driver, Library };

// The standard devices.
using zevr_test::kComPath;
using zevr_test::kLptPath;
using zevr_test::kReservedUsbPath;
using zevr_test::kUsbToolPath;
constexpr uint32_t kToolMemory = 0x40000;  // room for three full chunks

struct Devices {
    standin::SerialLine* line;
    SimTool* tool;
    SimPort* port;  // the model behind the route in use
};

// True for the kinds of an open channel (not free, not being opened).
bool is_open_kind(int32_t kind);

// Registers the standard devices; the port model is the driver's or the
// library's according to route.
Devices add_standard_devices(Route route, uint32_t toolMemory = kToolMemory);

// Every path the standard devices are opened by (the library file included).
const std::vector<std::string>& standard_paths();

// What is wrong with this process's part of the channel table: a slot it left
// opening, a local entry without its slot (or the reverse), a free slot with
// holders, or a path whose open handles (library loads) differ from the
// number of open channels of this process on it. Empty when all is well.
// Only meaningful while no open or close of this process runs.
std::vector<std::string> audit(const std::vector<std::string>& paths);

// Closes every channel this process holds, every holder of a shared one.
void close_all_channels();

// Number of slots taken, by any process.
int taken_slots();
// Has one open of name find the table full, the one case in which an open
// frees the slots of every owner that has ended: every free slot is first
// taken as this process's own (which no reclaim touches), and freed again
// afterwards. Returns what the open returned.
int32_t open_on_a_full_table(const char* name);
// The same with no name: the table is looked at, and nothing opened.
void reclaim_with_a_full_table();

using zevr_test::unique_region_name;

// The stand-in reset, a new shared region, the library attached and the
// standard devices registered. The destructor detaches and removes the region.
class SimWorld {
public:
    explicit SimWorld(Route route = Route::Driver, uint32_t toolMemory = kToolMemory);

    const std::string& region() const { return region_.name(); }
    const Devices& devices() const { return devices_; }
    std::vector<std::string> audit() const { return zevr_rel::audit(standard_paths()); }

private:
    zevr_test::TestRegion region_;
    Devices devices_;
};

}  // namespace zevr_rel

#endif
