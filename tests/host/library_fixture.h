// library_fixture.h - a fresh simulated system for every test: a new shared
// region of its own, the stand-in reset, the library attached as a process
// that just loaded it.
#ifndef ZEVR_TESTS_LIBRARY_FIXTURE_H
#define ZEVR_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "device_paths.h"
#include "standin/stand_in.h"
#include "test_region.h"
#include "zevrlink.h"

namespace zevr_test {

namespace standin = zevr::standin;

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        region_.emplace(unique_region_name("library"));
        attach();
    }
    void TearDown() override { region_.reset(); }

    void attach() { region_->attach(); }
    void detach() { region_->detach(); }
    // Unloads and loads again, as a process would; with the region kept alive
    // by nobody else, it starts from its initial contents.
    void reload() {
        detach();
        attach();
    }
    // A new system: no devices, faults or channels, and the library loaded
    // again on the given version.
    void restart_on_version(uint32_t platformId, uint32_t major, uint32_t minor) {
        detach();
        standin::reset();
        standin::set_version(platformId, major, minor);
        attach();
    }
    const std::string& region_name() const { return region_->name(); }

    zevr::core::SharedState& state() { return zevr::core::shared(); }
    int32_t slot_kind(int32_t channel) {
        return zevr::core::claim_kind(zevr::core::load_claim(state().channels[channel]));
    }

    // Opens name and expects a channel number back.
    int32_t open_ok(const char* name, const uint8_t* options = nullptr) {
        uint32_t error = 0xDEAD;
        const int32_t channel = ZEVORCommOpen(name, options, &error);
        EXPECT_GE(channel, 0) << name << " error " << error;
        EXPECT_EQ(error, 0u) << name;
        return channel;
    }

    // Every platform call in the record (since the last record_clear), oldest first.
    static std::vector<standin::CallEntry> calls() {
        std::vector<standin::CallEntry> all;
        for (size_t i = 0; i < standin::record_count(); ++i) all.push_back(standin::record_entry(i));
        return all;
    }
    static std::vector<standin::CallEntry> calls_of(standin::Call call) {
        std::vector<standin::CallEntry> found;
        for (const standin::CallEntry& entry : calls())
            if (entry.call == call) found.push_back(entry);
        return found;
    }

    std::optional<TestRegion> region_;
};

}  // namespace zevr_test

#endif
