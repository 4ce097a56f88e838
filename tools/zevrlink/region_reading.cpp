// region_reading.cpp - reading the region, and its holders' facts.
#include "region_reading.h"

#include "platform/start_tag.h"
#include "system_view.h"
#include "utf8.h"

namespace cli {

namespace {

// A program starting on a leftover region cuts and refills it in two calls
// in a row: a reading or two later it holds still.
constexpr int kReadAttempts = 20;

}  // namespace

Reading read_region() {
    Reading reading;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        RegionView region;
        reading = Reading();
        reading.present = region.open(false);
        reading.missing = region.missing();
        reading.name = escape_controls(region.name());
        if (reading.present) {
            reading.snapshot =
                take_snapshot(*region.state(), [&region](int32_t channel) { region.reread_slot(channel); });
            reading.present = !region.changed_size();
        }
        reading.error = region.error();
        if (!region.changed_size()) break;
    }
    return reading;
}

std::vector<SlotFacts> facts_of(const RegionSnapshot& snapshot) {
    std::vector<SlotFacts> facts;
    for (const SlotView& slot : snapshot.taken) {
        const bool live = process_running(slot.owner, slot.ownerTag);
        // The start time is written after the claim: one of another process
        // (the dead holder of a slot being reset) is not shown as the owner's.
        const bool ownStart = zevr::platform::start_tag(slot.ownerStartTime) == slot.ownerTag;
        facts.push_back({&slot, live, live ? escape_controls(process_image(slot.owner)) : "",
                         ownStart ? start_time_text(slot.ownerStartTime) : ""});
    }
    return facts;
}

}  // namespace cli
