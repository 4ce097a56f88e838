// scenarios.h - one export called on one kind of channel, in a fresh
// simulated system, with the documented result of a successful call. The
// fault matrix runs every scenario once to learn its platform calls, then
// again with each of those calls failing in turn.
#ifndef ZEVR_RELIABILITY_SCENARIOS_H
#define ZEVR_RELIABILITY_SCENARIOS_H

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim_world.h"

namespace zevr_rel {

enum class Export {
    Open,
    Close,
    WriteCommand,
    WriteData,
    ReadData,
    ReadStatus,
    SendData,
    ReceiveData,
    SendControl,
    Reset,
    GetConfig,
    SetConfig,
};

enum class Target { Serial, Usb, Reserved, Lpt, PortDriver, PortLibrary };

constexpr int32_t kNoRequest = -1;

struct Scenario {
    Export exp;
    Target target;
    int32_t request = kNoRequest;  // serial request of WriteCommand or SendControl
    bool sharing = false;          // Open: a sharing open of the open port channel
};

const char* export_name(Export exp);
std::string scenario_name(const Scenario& s);
inline void PrintTo(const Scenario& s, std::ostream* os) { *os << scenario_name(s); }

// Every export that reaches the platform, on every kind that takes it there.
const std::vector<Scenario>& all_scenarios();

// The outcome of one call, and how far it moved the shared sequence counter.
struct Outcome {
    int32_t result;
    uint32_t errorOut;
    uint32_t sequenceAdvance;
    bool operator==(const Outcome& o) const {
        return result == o.result && errorOut == o.errorOut && sequenceAdvance == o.sequenceAdvance;
    }
};
std::ostream& operator<<(std::ostream& os, const Outcome& o);

// A scenario's system: the world built, the channel under test opened (except
// for a plain open) and any data its call will read queued. The platform
// call record is cleared last, so that it holds only what act() does.
class ScenarioRun {
public:
    explicit ScenarioRun(const Scenario& s);
    Outcome act();
    int32_t channel() const { return channel_; }
    // The command buffer of a port-driver WriteCommand, as the call left it.
    const std::vector<uint8_t>& buffer() const { return buffer_; }

private:
    Scenario s_;
    SimWorld world_;
    int32_t channel_ = -1;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> serialConfig_;
};

// The documented result of the call when nothing fails.
Outcome success_outcome(const Scenario& s);

// Framed transfers move this many bytes on USB: three chunks.
constexpr uint32_t kFramedLength = 2 * 65534u + 100u;

}  // namespace zevr_rel

#endif
