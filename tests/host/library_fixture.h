// library_fixture.h - a fresh simulated system for every test: a new shared
// region of its own, the stand-in reset, the library attached as a process
// that just loaded it.
#ifndef ZEVR_TESTS_LIBRARY_FIXTURE_H
#define ZEVR_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "core/process_attach.h"
#include "core/shared_state.h"
#include "device_paths.h"
#include "platform/host/stand_in.h"
#include "zevrlink.h"

namespace zevr_test {

namespace standin = zevr::standin;

constexpr zevr::platform::Handle kTestModule = 0x400000;

inline std::string unique_region_name() {
    static std::atomic<int> counter{0};
    return "/zevr-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::reset();
        regionName_ = unique_region_name();
        standin::use_shared_name(regionName_.c_str());
        attach();
    }

    void TearDown() override {
        if (attached_) detach();
        standin::remove_shared_objects(regionName_.c_str());
        standin::use_shared_name(nullptr);
        standin::reset();
    }

    void attach() {
        zevr::core::process_attach(kTestModule);
        attached_ = true;
    }
    void detach() {
        zevr::core::process_detach();
        attached_ = false;
    }
    // Unloads and loads again, as a process would; with the region kept alive
    // by nobody else, it starts from its initial contents.
    void reload() {
        detach();
        attach();
    }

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

    std::string regionName_;
    bool attached_ = false;
};

}  // namespace zevr_test

#endif
